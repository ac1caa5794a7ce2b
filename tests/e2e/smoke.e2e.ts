import { afterAll, beforeAll, expect, test } from "vitest";
import { LodraSession } from "./support/lodra";

let app: LodraSession;
beforeAll(async () => {
  app = await LodraSession.start();
});
afterAll(async () => app?.stop());

test("probe", async () => {
  console.log(await app.invoke("plugin:app|version"));
  console.log(await app.driver.getTitle(), await app.driver.getCurrentUrl());
  const res = await app.driver.executeScript("let xs=[crossOriginIsolated]; for(let i=0;i<20;i++){xs.push(performance.now())} return xs;");
  console.log(res);
});
