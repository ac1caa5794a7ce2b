// The action block an assistant answer may carry: a fenced block opened by
// "```action" holding {action, action_type, display, params}. Only the six
// actions the core runs, with parameters that pass the checks below, become a
// card; anything else stays plain text, so a malformed block can never turn
// into a button.

export const ACTION_TYPES = [
  "create_expense",
  "create_budget_category",
  "batch_actions",
  "update_balance",
  "create_account",
  "update_asset_value",
] as const;

export type ActionType = (typeof ACTION_TYPES)[number];
type Params = Record<string, unknown>;

export interface ActionDetail {
  field: string;
  value: string;
}

export interface ActionCard {
  actionType: ActionType;
  /** What the model says the action is: shown, but never trusted. */
  label: string;
  details: ActionDetail[];
  /** What is sent to the core as is. */
  params: Params;
}

export interface ParsedAnswer {
  /** The answer's text without the block (the whole answer when there is no card). */
  text: string;
  card: ActionCard | null;
}

const OPENING = "```action";
const CLOSING = "```";
const TOOL_CALL_OPENING = "```tool_call";

function isObject(value: unknown): value is Params {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function isActionType(value: unknown): value is ActionType {
  return typeof value === "string" && (ACTION_TYPES as readonly string[]).includes(value);
}

const filledText = (value: unknown) => typeof value === "string" && value.trim() !== "";
const optionalPositiveWhole = (value: unknown) =>
  value === undefined || value === null || (typeof value === "number" && Number.isInteger(value) && value > 0);

/** Whether the core may be asked to run this action with these parameters. */
export function actionIsRunnable(actionType: unknown, params: unknown, nested = false): boolean {
  if (!isActionType(actionType) || !isObject(params)) return false;
  switch (actionType) {
    case "create_budget_category":
      return filledText(params.category_name) && filledText(params.group_name) && optionalPositiveWhole(params.target_cents);
    case "batch_actions": {
      if (nested) return false;
      const items = params.actions;
      return (
        Array.isArray(items) &&
        items.length > 0 &&
        items.every((item) => isObject(item) && actionIsRunnable(item.action_type, item.params, true))
      );
    }
    default:
      return true;
  }
}

function displayText(value: unknown): string | null {
  if (typeof value === "string") return value;
  if (typeof value === "number" && Number.isFinite(value)) return String(value);
  return null;
}

function readDetails(display: Params): ActionDetail[] {
  if (!Array.isArray(display.details)) return [];
  return display.details.flatMap((line) => {
    if (!isObject(line)) return [];
    const field = displayText(line.field);
    const value = displayText(line.value);
    return field === null || value === null ? [] : [{ field, value }];
  });
}

/** Where the block starts and ends in the answer, or null without a closed block. */
function findBlock(content: string): { start: number; bodyStart: number; end: number } | null {
  const start = content.indexOf(OPENING);
  if (start < 0) return null;
  const bodyStart = start + OPENING.length;
  const close = content.indexOf(CLOSING, bodyStart);
  if (close < 0) return null;
  return { start, bodyStart, end: close + CLOSING.length };
}

export function parseAnswer(content: string): ParsedAnswer {
  const plain = { text: content, card: null };
  const block = findBlock(content);
  if (!block) return plain;
  let body: unknown;
  try {
    body = JSON.parse(content.slice(block.bodyStart, block.end - CLOSING.length));
  } catch {
    return plain;
  }
  if (!isObject(body) || body.action !== true || !actionIsRunnable(body.action_type, body.params)) return plain;
  const display = isObject(body.display) ? body.display : {};
  const text = (content.slice(0, block.start) + content.slice(block.end)).trim();
  return {
    text,
    card: {
      actionType: body.action_type as ActionType,
      label: displayText(display.label) ?? "",
      details: readDetails(display),
      params: body.params as Params,
    },
  };
}

/** An answer that holds a tool call is shown as the searching indicator. */
export function isToolCall(content: string): boolean {
  return content.includes(TOOL_CALL_OPENING);
}

// --- What will actually run ------------------------------------------------

/**
 * One line of what the core will do, read from the action's type and
 * parameters (never from the model's display text): a translation key, its
 * texts, and its amounts in cents (the screen formats them, masked or not).
 */
export interface RunLine {
  key: string;
  texts: Record<string, string>;
  cents: Record<string, number>;
  /** Ids the screen names from its cached lists. */
  accountId?: number;
  assetId?: number;
}

const text = (value: unknown) => (typeof value === "string" ? value.trim() : "");
const cents = (value: unknown) => (typeof value === "number" && Number.isInteger(value) ? value : 0);
const wholeId = (value: unknown) => (typeof value === "number" && Number.isInteger(value) ? value : undefined);

function runLine(actionType: ActionType, params: Params): RunLine[] {
  switch (actionType) {
    case "create_expense":
      return [
        {
          key: "chat.runCreateExpense",
          texts: { merchant: text(params.merchant), category: text(params.category_name), date: text(params.date) },
          cents: { amount: cents(params.amount_cents) },
        },
      ];
    case "create_budget_category":
      return [
        params.target_cents === undefined || params.target_cents === null
          ? { key: "chat.runCreateCategory", texts: { category: text(params.category_name), group: text(params.group_name) }, cents: {} }
          : {
              key: "chat.runCreateCategoryWithTarget",
              texts: { category: text(params.category_name), group: text(params.group_name) },
              cents: { amount: cents(params.target_cents) },
            },
      ];
    case "update_balance":
      return [{ key: "chat.runUpdateBalance", texts: {}, cents: { amount: cents(params.balance_cents) }, accountId: wholeId(params.account_id) }];
    case "create_account":
      return [
        {
          key: "chat.runCreateAccount",
          texts: {
            name: text(params.name),
            institution: text(params.institution),
            type: text(params.account_type) || "chequing",
            currency: text(params.currency) || "CAD",
          },
          cents: {},
        },
      ];
    case "update_asset_value":
      return [{ key: "chat.runUpdateAsset", texts: {}, cents: { amount: cents(params.value_cents) }, assetId: wholeId(params.asset_id) }];
    case "batch_actions":
      return (params.actions as Params[]).flatMap((item) => runLine(item.action_type as ActionType, item.params as Params));
  }
}

/** What running the card does, one line per change (a line per batch item). */
export function describeRun(card: Pick<ActionCard, "actionType" | "params">): RunLine[] {
  return runLine(card.actionType, card.params);
}

/** The action types a card runs, batch items included. */
export function actionTypesOf(card: Pick<ActionCard, "actionType" | "params">): ActionType[] {
  if (card.actionType !== "batch_actions") return [card.actionType];
  return (card.params.actions as Params[]).map((item) => item.action_type as ActionType);
}
