// What the screen tests share: opening a path of the page (a reload, so every
// read is fresh), finding controls by their accessible names, waiting for
// text, filling React-controlled fields, and screenshots once painted.
import { By, type WebElement } from "selenium-webdriver";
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

  /** The visible button, link or other control whose name (aria-label, else its text) is exactly `name`. */
  control(name: string, within = "body"): Promise<WebElement> {
    return waitFor(`the control "${name}"`, () =>
      this.app.driver.executeScript<WebElement | null>(
        `const [name, scope] = arguments;
         return [...document.querySelector(scope).querySelectorAll("button, a, input, select, [role=menuitem], [role=checkbox]")].find((element) => {
           const label = (element.getAttribute("aria-label") || element.textContent || "").trim();
           return label === name && element.getClientRects().length > 0;
         }) ?? null;`,
        name,
        within,
      ),
    );
  }

  async click(name: string, within = "body"): Promise<void> {
    await (await this.control(name, within)).click();
  }

  async bodyText(): Promise<string> {
    return this.app.driver.findElement(By.css("body")).getText();
  }

  async waitForText(text: string, timeoutMs = 15_000): Promise<void> {
    await waitFor(`"${text}" on the page`, async () => (await this.bodyText()).includes(text), timeoutMs);
  }

  async waitForNoText(text: string): Promise<void> {
    await waitFor(`"${text}" gone from the page`, async () => !(await this.bodyText()).includes(text));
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
       const prototype = field instanceof HTMLSelectElement ? HTMLSelectElement.prototype : HTMLInputElement.prototype;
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

  /** A screenshot once the page has settled and painted. */
  async shot(name: string): Promise<void> {
    await this.app.settle();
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
