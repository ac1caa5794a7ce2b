// Driving the page of a running program the way a person does: opening a
// path (a reload, so every read is fresh) or navigating inside the page,
// finding controls and fields by their accessible names, typing and choosing
// as input events, waiting for texts, switching theme and language through
// the rail, calling commands through the bridge, and screenshots once painted.
import { By, Key, type WebElement } from "selenium-webdriver";
import type { LodraSession } from "./lodra";
import { waitFor } from "./lodra";

export class Screen {
  constructor(readonly app: LodraSession) {}

  /** Opens a path of the page with a reload, after setting page-local storage. */
  async open(pathAndSearch: string, storage: Record<string, string> = {}): Promise<void> {
    await this.app.driver.executeScript(
      `const [target, storage] = arguments;
       for (const [key, value] of Object.entries(storage)) localStorage.setItem(key, value);
       window.__leftBehind = true;
       window.location.assign(target);`,
      pathAndSearch,
      storage,
    );
    // A new document, even when the address was already this one.
    await waitFor(`the page at ${pathAndSearch}`, async () => {
      const url = new URL(await this.app.driver.getCurrentUrl());
      const fresh = await this.app.driver.executeScript<boolean>("return window.__leftBehind === undefined;");
      return fresh && url.pathname + url.search === pathAndSearch;
    });
    await this.app.waitForBridge();
  }

  async path(): Promise<string> {
    return new URL(await this.app.driver.getCurrentUrl()).pathname;
  }

  /**
   * The visible button, link, field or other control whose accessible name
   * (aria-label, else its text) is `name`, or matches it; disabled ones too.
   */
  control(name: string | RegExp, within = "body"): Promise<WebElement> {
    return this.findControl(name, within, { enabledOnly: false });
  }

  /** Clicks the enabled control named `name`, waiting while it is disabled or something (a toast, a closing panel) covers it. */
  async click(name: string | RegExp, within = "body"): Promise<void> {
    await waitFor(`a click on "${name}"`, async () => {
      try {
        await (await this.findControl(name, within, { enabledOnly: true })).click();
        return true;
      } catch (error) {
        const { name } = error as Error;
        if (name !== "ElementClickInterceptedError" && name !== "ElementNotInteractableError") throw error;
        return false;
      }
    });
  }

  private findControl(name: string | RegExp, within: string, { enabledOnly }: { enabledOnly: boolean }): Promise<WebElement> {
    return waitFor(`the control "${name}" in ${within}`, () =>
      this.app.driver.executeScript<WebElement | null>(
        `const [name, pattern, scope, enabledOnly] = arguments;
         const root = document.querySelector(scope);
         if (!root) return null;
         const matches = (label) => (pattern === null ? label === name : new RegExp(pattern).test(label));
         // A segmented control's radio is hidden under its label: the label is what a person clicks.
         const controls = "button, a, input, select, [role=menuitem], [role=switch], [role=radio], [role=checkbox], label:has(> input[type=radio])";
         return [...root.querySelectorAll(controls)].find((element) => {
           const label = (element.getAttribute("aria-label") || element.textContent || "").trim();
           return matches(label) && element.getClientRects().length > 0 && !(enabledOnly && element.disabled);
         }) ?? null;`,
        typeof name === "string" ? name : "",
        typeof name === "string" ? null : name.source,
        within,
        enabledOnly,
      ),
    );
  }

  /** The visible field labelled `label` (by its label element or aria-label). */
  async field(label: string): Promise<WebElement> {
    return waitFor(`the field "${label}"`, () =>
      this.app.driver.executeScript<WebElement | null>(
        `const label = arguments[0];
         const fields = [...document.querySelectorAll("input, select, textarea")].filter((f) => f.getClientRects().length > 0);
         return fields.find((f) => f.getAttribute("aria-label") === label)
           ?? fields.find((f) => [...(f.labels ?? [])].some((l) => l.textContent.trim() === label))
           ?? null;`,
        label,
      ),
    );
  }

  /** Replaces the text of the field labelled `label` as typing would; a final "\n" is pressed as Enter. */
  async type(label: string, text: string): Promise<void> {
    const field = await this.field(label);
    const enter = text.endsWith("\n");
    await this.app.driver.executeScript("arguments[0].focus();", field);
    await this.fill(field, enter ? text.slice(0, -1) : text);
    if (enter) await field.sendKeys(Key.ENTER);
  }

  /** Chooses `value` in the select labelled `label`. */
  async select(label: string, value: string): Promise<void> {
    await this.fill(await this.field(label), value);
  }

  /** The text right after the element whose own text is exactly `label` (a figure under its caption). */
  async figure(label: string, within = "main"): Promise<string | null> {
    return this.app.driver.executeScript<string | null>(
      `const [label, scope] = arguments;
       const caption = [...document.querySelector(scope).querySelectorAll("p, dt, span, h2, h3")].find((e) => e.textContent.trim() === label);
       return caption?.nextElementSibling?.textContent.trim() ?? null;`,
      label,
      within,
    );
  }

  async bodyText(): Promise<string> {
    return this.app.driver.findElement(By.css("body")).getText();
  }

  async waitForText(text: string, timeoutMs?: number): Promise<void> {
    await waitFor(`"${text}" on the page`, async () => (await this.bodyText()).includes(text), timeoutMs);
  }

  async waitForNoText(text: string): Promise<void> {
    await waitFor(`"${text}" gone from the page`, async () => !(await this.bodyText()).includes(text));
  }

  /** Waits until no toast is shown (one can cover the controls at the bottom right). */
  async noToasts(): Promise<void> {
    // Counted in the page: the driver's element search fails on a toast that leaves during it.
    await waitFor("no toast", () => this.app.driver.executeScript<boolean>(`return document.querySelectorAll("[data-sonner-toast]").length === 0;`));
  }

  async waitForPath(pathname: string): Promise<void> {
    await waitFor(`the path ${pathname}`, async () => (await this.path()) === pathname);
  }

  /** Navigates inside the page (no reload), keeping the cache, and waits for where it lands. */
  async go(to: string, landsOn = to.split("?")[0]): Promise<void> {
    await this.app.driver.executeScript(`window.history.pushState({}, "", arguments[0]); window.dispatchEvent(new PopStateEvent("popstate"));`, to);
    await this.waitForPath(landsOn);
  }

  /** Sets the theme through the rail's control until the root element has `theme` ("light" or "dark"). */
  async theme(theme: "light" | "dark"): Promise<void> {
    for (let i = 0; i < 3; i++) {
      const dark = await this.app.driver.executeScript<boolean>("return document.documentElement.classList.contains('dark');");
      if (dark === (theme === "dark")) return;
      await this.app.driver.executeScript(
        `[...document.querySelectorAll("nav[aria-label] button")].find((b) => /^(Light|Dark|System|Clair|Sombre|Système)/.test((b.getAttribute("aria-label") || b.textContent || "").trim()))?.click();`,
      );
      await this.app.settle();
    }
    throw new Error(`the theme did not become ${theme}`);
  }

  /** Calls a command through the bridge and gives its value, failing the test on a refusal. */
  call<T = unknown>(command: string, args: Record<string, unknown> = {}): Promise<T> {
    return reply<T>(this.app, command, args);
  }

  /** The visible text of the card (a region) named `title`. */
  async cardText(title: string): Promise<string> {
    const card = await waitFor(`the card "${title}"`, () =>
      this.app.driver.executeScript<WebElement | null>(
        `const title = arguments[0];
         return [...document.querySelectorAll("section[aria-labelledby]")].find((section) =>
           document.getElementById(section.getAttribute("aria-labelledby"))?.textContent?.trim() === title) ?? null;`,
        title,
      ),
    );
    // The rendered text (what a person reads), not the driver's element text, which
    // leaves out what lies outside the window and what is hidden from readers.
    return this.app.driver.executeScript<string>("return arguments[0].innerText;", card);
  }

  /** Waits until the card named `title` shows every one of `parts`; gives back its text. */
  async cardShows(title: string, parts: readonly string[]): Promise<string> {
    return waitFor(`the card "${title}" showing ${JSON.stringify(parts)}`, async () => {
      const text = await this.cardText(title);
      return parts.every((part) => text.includes(part)) && text;
    });
  }

  /** Sets a React-controlled input or select as typing or choosing would. */
  async fill(field: WebElement, value: string): Promise<void> {
    await this.app.driver.executeScript(
      `const [field, value] = arguments;
       const prototype = field instanceof HTMLSelectElement ? HTMLSelectElement.prototype
         : field instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
       Object.getOwnPropertyDescriptor(prototype, "value").set.call(field, value);
       field.dispatchEvent(new Event(field instanceof HTMLSelectElement ? "change" : "input", { bubbles: true }));`,
      field,
      value,
    );
  }

  /** The field labelled `label` inside the open dialog. */
  async dialogField(label: string): Promise<WebElement> {
    return waitFor(`the field "${label}"`, () =>
      this.app.driver.executeScript<WebElement | null>(
        `const label = arguments[0];
         const dialog = document.querySelector("[role=dialog]");
         const found = [...(dialog?.querySelectorAll("label") ?? [])].find((element) => element.textContent.trim() === label);
         return found ? document.getElementById(found.htmlFor) : null;`,
        label,
      ),
    );
  }

  /** A screenshot once the page has settled and painted its latest state. */
  async shot(name: string): Promise<void> {
    await this.app.settle();
    await this.app.driver.executeAsyncScript(
      "const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 250)));",
    );
    await this.app.screenshot(name);
  }
}

/** A command's reply through the real bridge; a refusal fails the test with its error. */
export async function reply<T = Record<string, unknown>>(app: LodraSession, command: string, args: Record<string, unknown> = {}): Promise<T> {
  const answer = await app.invoke(command, args);
  if (!answer.ok) throw new Error(`${command} ${JSON.stringify(args)} failed: ${JSON.stringify(answer.error)}`);
  return answer.value as T;
}

/** Amounts as the page formats them in English. */
export function money(cents: number, options: { sign?: "change" } = {}): string {
  return new Intl.NumberFormat("en-CA", {
    style: "currency",
    currency: "CAD",
    currencyDisplay: "narrowSymbol",
    signDisplay: options.sign === "change" ? "exceptZero" : "auto",
  }).format(cents / 100);
}

export function currentMonth(): { year: number; month: number; period: string } {
  const now = new Date();
  const year = now.getFullYear();
  const month = now.getMonth() + 1;
  return { year, month, period: `${year}-${String(month).padStart(2, "0")}` };
}

/** "YYYY-MM" of the month `count` months before this one. */
export function monthBefore(count: number): string {
  const now = new Date();
  const date = new Date(now.getFullYear(), now.getMonth() - count, 1);
  return `${date.getFullYear()}-${String(date.getMonth() + 1).padStart(2, "0")}`;
}
