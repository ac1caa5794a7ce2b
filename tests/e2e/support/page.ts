// Driving the page of a running program the way a person does: find a control
// by its accessible name, type into fields, wait for texts, switch theme and
// language, and take screenshots once the page has painted.
import { By, Key, type WebElement } from "selenium-webdriver";
import { waitFor, type LodraSession } from "./lodra";

export class Page {
  constructor(readonly app: LodraSession) {}

  /** The visible, enabled control whose accessible name (aria-label, else its text) is `name` (or matches it). */
  async control(name: string | RegExp, scope = "body"): Promise<WebElement> {
    const pattern = typeof name === "string" ? null : name.source;
    return waitFor(`the control "${name}" in ${scope}`, () =>
      this.app.driver.executeScript<WebElement | null>(
        `const [name, pattern, scope] = arguments;
         const root = document.querySelector(scope);
         if (!root) return null;
         const matches = (label) => (pattern === null ? label === name : new RegExp(pattern).test(label));
         return [...root.querySelectorAll("button, a, [role=menuitem], [role=switch], [role=radio]")].find((element) => {
           const label = (element.getAttribute("aria-label") || element.textContent || "").trim();
           return matches(label) && element.getClientRects().length > 0 && !element.disabled;
         }) ?? null;`,
        typeof name === "string" ? name : "",
        pattern,
        scope,
      ),
    );
  }

  /** Clicks a control, waiting while something (a toast, a closing panel) still covers it. */
  async click(name: string | RegExp, scope = "body"): Promise<void> {
    await waitFor(`a click on "${name}"`, async () => {
      try {
        await (await this.control(name, scope)).click();
        return true;
      } catch (error) {
        const { name } = error as Error;
        if (name !== "ElementClickInterceptedError" && name !== "ElementNotInteractableError") throw error;
        return false;
      }
    });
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

  /**
   * Replaces a text field's content as an input event (what the page's
   * handlers see of typing); a final "\n" is pressed as Enter.
   */
  async type(label: string, text: string): Promise<void> {
    const field = await this.field(label);
    const enter = text.endsWith("\n");
    await this.app.driver.executeScript(
      `const [field, value] = arguments;
       field.focus();
       const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set;
       setter.call(field, value);
       field.dispatchEvent(new Event("input", { bubbles: true }));`,
      field,
      enter ? text.slice(0, -1) : text,
    );
    if (enter) await field.sendKeys(Key.ENTER);
  }

  async select(label: string, value: string): Promise<void> {
    const field = await this.field(label);
    await this.app.driver.executeScript(
      `const [field, value] = arguments;
       const setter = Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, "value").set;
       setter.call(field, value);
       field.dispatchEvent(new Event("change", { bubbles: true }));`,
      field,
      value,
    );
  }

  /** The text right after the element whose own text is exactly `label` (a figure under its caption). */
  async figure(label: string, scope = "main"): Promise<string | null> {
    return this.app.driver.executeScript<string | null>(
      `const [label, scope] = arguments;
       const caption = [...document.querySelector(scope).querySelectorAll("p, dt, span, h2, h3")].find((e) => e.textContent.trim() === label);
       return caption?.nextElementSibling?.textContent.trim() ?? null;`,
      label,
      scope,
    );
  }

  async text(): Promise<string> {
    return this.app.driver.findElement(By.css("body")).getText();
  }

  async waitForText(text: string, timeoutMs = 15_000): Promise<void> {
    await waitFor(`"${text}" on the page`, async () => (await this.text()).includes(text), timeoutMs);
  }

  /** Waits until no toast is shown (one can cover the controls at the bottom right). */
  async noToasts(): Promise<void> {
    await waitFor("no toast", async () => (await this.app.driver.findElements(By.css("[data-sonner-toast]"))).length === 0);
  }

  async waitForNoText(text: string): Promise<void> {
    await waitFor(`"${text}" gone from the page`, async () => !(await this.text()).includes(text));
  }

  async path(): Promise<string> {
    return new URL(await this.app.driver.getCurrentUrl()).pathname;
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

  /** A screenshot once the page has settled and painted its latest state. */
  async shot(name: string): Promise<void> {
    await this.app.settle();
    await this.app.driver.executeAsyncScript(
      "const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 250)));",
    );
    await this.app.screenshot(name);
  }

  /** Calls a command through the bridge and gives its value, failing the test on a refusal. */
  async call<T = unknown>(command: string, args: Record<string, unknown> = {}): Promise<T> {
    const answer = await this.app.invoke(command, args);
    if (!answer.ok) throw new Error(`${command} ${JSON.stringify(args)} failed: ${JSON.stringify(answer.error)}`);
    return answer.value as T;
  }
}
