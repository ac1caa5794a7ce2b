// Entry point: renders the page into "#root".
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { App } from "./App";
import { createI18n } from "./i18n";
import { applyTheme } from "./preferences";
import { createQueryClient } from "./query";
import { createAppRouter } from "./router";
import "./styles.css";

// The theme class goes on before the first paint, so a dark start never flashes light.
applyTheme();
const i18n = createI18n();
const queryClient = createQueryClient();
const router = createAppRouter(queryClient);

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <App i18n={i18n} queryClient={queryClient} router={router} />
  </StrictMode>,
);
