// An action the assistant offers. The model's label and lines are shown as it
// wrote them, and under them what will actually run, read from the action's
// type and parameters: the person confirms what runs, not what the model
// says. Both buttons lock on the first press, since the core runs a card as
// often as it is asked.
import { useQuery } from "@tanstack/react-query";
import { useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { PRIMARY_BUTTON, SECONDARY_BUTTON } from "../../components/FormField";
import { useMoney } from "../../components/Money";
import { toCommandError } from "../../errors";
import { accountQueries } from "../../queries/accounts";
import { useChatCommands } from "../../queries/chat";
import { actionTypesOf, describeRun, type ActionCard, type RunLine } from "./actionBlocks";

interface ActionCardProps {
  card: ActionCard;
  /** The conversation the card belongs to; null until the turn has one. */
  conversationId: number | null;
  /** A later message answered this card already (read back from history). */
  answered: boolean;
  onOutcome: (text: string) => void;
}

function useRunText() {
  const { t } = useTranslation();
  const money = useMoney();
  const accounts = useQuery(accountQueries.accounts());
  const assets = useQuery(accountQueries.assets());
  // Named from the cached list; "#id" while the list loads.
  const nameOf = (list: Array<{ id: number; name: string }> | undefined, id: number | undefined, unknownKey: string) => {
    const found = list?.find((candidate) => candidate.id === id);
    if (found) return found.name;
    return list === undefined ? `#${id ?? "?"}` : t(unknownKey, { id: String(id ?? "?") });
  };
  return (line: RunLine) => {
    const names: Record<string, string> = {};
    if (line.accountId !== undefined || line.key === "chat.runUpdateBalance") {
      names.account = nameOf(accounts.data, line.accountId, "chat.runUnknownAccount");
    }
    if (line.assetId !== undefined || line.key === "chat.runUpdateAsset") {
      names.asset = nameOf(assets.data, line.assetId, "chat.runUnknownAsset");
    }
    const amounts = Object.fromEntries(Object.entries(line.cents).map(([name, cents]) => [name, money.text(cents)]));
    return t(line.key, { ...line.texts, ...names, ...amounts, interpolation: { escapeValue: false } });
  };
}

export function ActionCardView({ card, conversationId, answered, onOutcome }: ActionCardProps) {
  const { t } = useTranslation();
  const commands = useChatCommands();
  const runText = useRunText();
  const pressed = useRef(false);
  const [handled, setHandled] = useState(false);
  const locked = handled || answered || conversationId === null;

  const claim = () => {
    if (pressed.current || locked) return false;
    pressed.current = true;
    setHandled(true);
    return true;
  };

  const confirm = async () => {
    if (!claim() || conversationId === null) return;
    try {
      const reply = await commands.runAction(actionTypesOf(card), card.actionType, card.params, conversationId);
      onOutcome(reply.message);
    } catch (raw) {
      const error = toCommandError(raw);
      onOutcome(t("chat.actionError", { message: error.message || t("chat.actionFailed"), interpolation: { escapeValue: false } }));
    }
  };

  const cancel = () => {
    if (!claim() || conversationId === null) return;
    onOutcome(t("chat.actionCancelled"));
    void commands.recordCancelled(card.actionType, conversationId).catch(() => {});
  };

  return (
    <div role="group" aria-label={card.label || t("chat.whatRuns")} className="mt-2 space-y-2 rounded-lg border border-line bg-card p-3 text-ink">
      {card.label !== "" && <p className="text-label font-semibold">{card.label}</p>}
      {card.details.length > 0 && (
        <dl className="grid grid-cols-[auto_1fr] gap-x-3 gap-y-0.5 text-caption">
          {card.details.map((detail, index) => (
            <div key={index} className="contents">
              <dt className="text-ink-dim">{detail.field}</dt>
              <dd>{detail.value}</dd>
            </div>
          ))}
        </dl>
      )}
      <div className="rounded-md bg-track px-2 py-1.5">
        <p className="text-micro font-semibold text-ink-dim uppercase">{t("chat.whatRuns")}</p>
        <ul className="list-disc pl-4 text-caption" data-testid="action-runs">
          {describeRun(card).map((line, index) => (
            <li key={index}>{runText(line)}</li>
          ))}
        </ul>
      </div>
      <p className="text-caption text-ink-dim">{t("chat.confirmCardHint")}</p>
      <div className="flex gap-2">
        <button
          type="button"
          disabled={locked}
          onClick={() => void confirm()}
          className={PRIMARY_BUTTON}
        >
          {t("chat.confirmAdd")}
        </button>
        <button
          type="button"
          disabled={locked}
          onClick={cancel}
          className={SECONDARY_BUTTON}
        >
          {t("common.cancel")}
        </button>
      </div>
    </div>
  );
}
