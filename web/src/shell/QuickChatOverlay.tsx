// The quick chat: a modal card over a scrim, 20% from the top, talking to the
// last agent used. The input has focus on open; Escape or a click on the
// scrim closes it and focus returns where it was. It shows the last question
// and its answer (with an action card when the answer offers one); the turn
// runs as in the full chat, and "Open the full chat" opens that conversation.
import { useNavigate } from "@tanstack/react-router";
import { Dialog } from "radix-ui";
import { Sparkles, X } from "lucide-react";
import { useRef, useState, type FormEvent } from "react";
import { useTranslation } from "react-i18next";
import { lastUsedAgent } from "../agents";
import { useReturnFocus } from "../components/useReturnFocus";
import { MessageList } from "../screens/chat/MessageList";
import { useStarters } from "../screens/chat/starters";
import { TurnNoticeView } from "../screens/chat/TurnNoticeView";
import { useChatSession } from "../screens/chat/useChatSession";

export function QuickChatOverlay({ open, onOpenChange }: { open: boolean; onOpenChange: (open: boolean) => void }) {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const [draft, setDraft] = useState("");
  const [conversationId, setConversationId] = useState<number | null>(null);
  const input = useRef<HTMLInputElement>(null);
  const focusReturn = useReturnFocus();
  const agent = lastUsedAgent();
  const { starters, freshness } = useStarters();
  const session = useChatSession({
    agentId: agent.id,
    conversationId,
    onConversationStarted: setConversationId,
    failedAnswer: t("chat.failedAnswer"),
  });
  const lastQuestion = session.messages.findLastIndex((message) => message.role === "user");
  const lastExchange = lastQuestion < 0 ? [] : session.messages.slice(lastQuestion);

  const ask = (question: string) => {
    if (question.trim() === "" || session.streaming) return;
    setDraft("");
    void session.send(question);
  };
  const onSubmit = (event: FormEvent) => {
    event.preventDefault();
    ask(draft);
  };
  const openFullChat = () => {
    onOpenChange(false);
    void navigate({
      to: "/ai/$agentId",
      params: { agentId: agent.id },
      search: session.conversationId === null ? {} : { conversation: session.conversationId },
    });
  };

  return (
    <Dialog.Root open={open} onOpenChange={onOpenChange}>
      <Dialog.Portal>
        <Dialog.Overlay className="fixed inset-0 z-40 bg-scrim" />
        <Dialog.Content
          aria-describedby={undefined}
          onOpenAutoFocus={(event) => {
            event.preventDefault();
            focusReturn.remember();
            input.current?.focus();
          }}
          onCloseAutoFocus={focusReturn.onCloseAutoFocus}
          className="fixed top-[20%] left-1/2 z-50 flex max-h-[70vh] w-[min(640px,calc(100vw-40px))] -translate-x-1/2 flex-col rounded-xl border border-line bg-card text-ink shadow-floating"
        >
          <div className="flex items-center gap-2 border-b border-line px-card-pad py-3">
            <Sparkles aria-hidden className="size-4 text-brand" />
            <Dialog.Title className="text-h3">{t("chat.quickChat", { agentName: t(agent.nameKey) })}</Dialog.Title>
            <span className="ml-auto text-micro text-ink-faint">{t("chat.escHint")}</span>
            <Dialog.Close aria-label={t("chat.closeLabel")} className="rounded-md p-1 text-ink-dim hover:bg-hover">
              <X aria-hidden className="size-4" />
            </Dialog.Close>
          </div>
          <form onSubmit={onSubmit} className="px-card-pad pt-3">
            <input
              ref={input}
              value={draft}
              onChange={(event) => setDraft(event.target.value)}
              placeholder={t("chat.quickPlaceholder")}
              aria-label={t("chat.quickPlaceholder")}
              className="h-10 w-full rounded-lg border border-line-strong bg-bg px-3 text-body text-ink placeholder:text-ink-faint"
            />
          </form>
          <div className="min-h-0 space-y-3 overflow-y-auto px-card-pad py-3">
            {lastExchange.length === 0 ? (
              <>
                <ul aria-label={t("chat.starterPromptsLabel")} className="flex flex-col gap-1">
                  {starters.map((starter) => (
                    <li key={starter}>
                      <button
                        type="button"
                        onClick={() => ask(starter)}
                        className="w-full rounded-md px-2 py-1.5 text-left text-label text-ink-dim hover:bg-hover hover:text-ink"
                      >
                        {starter}
                      </button>
                    </li>
                  ))}
                </ul>
                <p className="text-caption text-ink-faint">{t("chat.dataScope")}</p>
              </>
            ) : (
              <MessageList messages={lastExchange} conversationId={session.conversationId} onNote={session.addNote} />
            )}
            {session.notice && <TurnNoticeView notice={session.notice} onStartNew={() => setConversationId(null)} />}
          </div>
          <div className="flex items-center gap-3 border-t border-line px-card-pad py-2.5">
            <button type="button" className="text-label text-brand-ink hover:underline" onClick={openFullChat}>
              {t("chat.openFullChat")}
            </button>
            <span className="ml-auto text-caption text-ink-faint">{freshness}</span>
          </div>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
