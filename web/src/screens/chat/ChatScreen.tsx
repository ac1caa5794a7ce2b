// "/ai" lists the assistants; "/ai/$agentId" is one assistant's chat: its
// conversation history on the left, the chosen conversation (the "conversation"
// search parameter) on the right.
import { useQuery } from "@tanstack/react-query";
import { Link, useNavigate, useParams, useSearch } from "@tanstack/react-router";
import { Bot, MessageSquarePlus } from "lucide-react";
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { AGENTS, findAgent, type Agent } from "../../agents";
import { CardError, CardPlaceholder } from "../../components/Card";
import { SurfaceHeading } from "../../components/SurfaceHeading";
import { chatQueries } from "../../queries/chat";
import { STORAGE_KEYS, writeStored } from "../../storage";
import { Composer } from "./Composer";
import { MessageList } from "./MessageList";
import { relativeTime } from "./relativeTime";
import { useStarters } from "./starters";
import { TurnNoticeView } from "./TurnNoticeView";
import { useChatSession } from "./useChatSession";

export const HISTORY_PAGE = 20;

export function AgentsScreen() {
  const { t } = useTranslation();
  return (
    <section className="space-y-section-gap">
      <div>
        <SurfaceHeading>{t("chat.title")}</SurfaceHeading>
        <p className="text-caption text-ink-dim">{t("chat.description")}</p>
      </div>
      <ul aria-label={t("nav.agents")} className="grid gap-3 sm:grid-cols-2 lg:grid-cols-3">
        {AGENTS.map((agent) => (
          <li key={agent.id}>
            <Link
              to="/ai/$agentId"
              params={{ agentId: agent.id }}
              className="flex h-full items-start gap-3 rounded-lg border border-line bg-card p-card-pad hover:bg-hover"
            >
              <Bot aria-hidden className="mt-0.5 size-5 text-brand" />
              <span>
                <span className="block text-h3 text-ink">{t(agent.nameKey)}</span>
                <span className="block text-caption text-ink-dim">{t(agent.descriptionKey)}</span>
              </span>
            </Link>
          </li>
        ))}
      </ul>
    </section>
  );
}

/** "/ai/$agentId": a known agent is remembered as the last one used. */
export function ChatScreen() {
  const { t } = useTranslation();
  const { agentId } = useParams({ strict: false });
  const agent = findAgent(agentId);

  useEffect(() => {
    if (agent) writeStored(STORAGE_KEYS.lastUsedAgentId, agent.id);
  }, [agent]);

  if (!agent) {
    return (
      <section className="space-y-section-gap px-page-x py-page-y">
        <SurfaceHeading>{t("chat.agentNotFound")}</SurfaceHeading>
        <Link to="/ai" className="text-label text-brand-ink underline">
          {t("chat.backToAgents")}
        </Link>
      </section>
    );
  }
  return <AgentChat agent={agent} />;
}

function AgentChat({ agent }: { agent: Agent }) {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const search: { conversation?: number } = useSearch({ strict: false });
  const chooseConversation = (id: number | null) =>
    void navigate({
      to: "/ai/$agentId",
      params: { agentId: agent.id },
      search: id === null ? {} : { conversation: id },
      replace: true,
    });
  const session = useChatSession({
    agentId: agent.id,
    conversationId: search.conversation ?? null,
    onConversationStarted: chooseConversation,
    failedAnswer: t("chat.failedAnswer"),
  });
  const { starters, freshness } = useStarters();
  const lastIsAnswer = session.messages.at(-1)?.role === "assistant" && !session.streaming;

  return (
    // The frame gives the chat the whole area (it scrolls its own columns), so the screen keeps the page's margins itself.
    <section className="mx-auto grid min-h-0 w-full max-w-[1280px] flex-1 gap-4 px-page-x py-page-y lg:grid-cols-[260px_1fr]">
      <ConversationHistory agentId={agent.id} activeId={session.conversationId} onChoose={chooseConversation} />
      <div className="flex min-h-0 flex-col gap-3">
        <header aria-label={t("chat.currentAgent")}>
          <SurfaceHeading>{t(agent.nameKey)}</SurfaceHeading>
          <p className="text-caption text-ink-dim">{t(agent.descriptionKey)}</p>
        </header>
        <div className="min-h-0 flex-1 space-y-3 overflow-y-auto pr-1">
          {session.historyQuery?.isError ? (
            <CardError onRetry={() => void session.historyQuery?.refetch()} />
          ) : session.historyQuery?.isPending ? (
            <CardPlaceholder lines={3} />
          ) : session.messages.length === 0 ? (
            <div className="space-y-3">
              <p className="text-body text-ink">{t("chat.agentReady")}</p>
              <p className="text-caption text-ink-faint">{t("chat.dataScope")}</p>
              <ul aria-label={t("chat.starterPromptsLabel")} className="flex flex-col items-start gap-1">
                {starters.map((starter) => (
                  <li key={starter}>
                    <button
                      type="button"
                      disabled={session.streaming}
                      onClick={() => void session.send(starter)}
                      className="rounded-md border border-line px-2.5 py-1.5 text-left text-label text-ink-dim hover:bg-hover hover:text-ink"
                    >
                      {starter}
                    </button>
                  </li>
                ))}
              </ul>
            </div>
          ) : (
            <MessageList messages={session.messages} conversationId={session.conversationId} onNote={session.addNote} />
          )}
          {lastIsAnswer && <p className="text-caption text-ink-faint">{freshness}</p>}
          {session.notice && <TurnNoticeView notice={session.notice} onStartNew={() => chooseConversation(null)} />}
        </div>
        <Composer
          busy={session.streaming}
          attachment={session.attachment}
          attachmentError={session.attachmentError}
          onSend={session.send}
          onAttach={session.attach}
          onRemoveAttachment={session.removeAttachment}
        />
      </div>
    </section>
  );
}

function ConversationHistory({
  agentId,
  activeId,
  onChoose,
}: {
  agentId: string;
  activeId: number | null;
  onChoose: (id: number | null) => void;
}) {
  const { t, i18n } = useTranslation();
  const conversations = useQuery(chatQueries.conversations(agentId));
  const [showAll, setShowAll] = useState(false);
  const list = conversations.data ?? [];
  const shown = showAll ? list : list.slice(0, HISTORY_PAGE);

  return (
    <nav aria-label={t("chat.conversationHistory")} className="flex min-h-0 flex-col gap-2 rounded-lg border border-line bg-card p-3">
      <h2 className="text-h3 text-ink">{t("chat.conversationHistory")}</h2>
      <button
        type="button"
        onClick={() => onChoose(null)}
        className="inline-flex items-center gap-2 rounded-md border border-line px-2.5 py-1.5 text-label text-ink hover:bg-hover"
      >
        <MessageSquarePlus aria-hidden className="size-4" /> {t("chat.newChat")}
      </button>
      {conversations.isPending ? (
        <p role="status" className="text-caption text-ink-faint">
          {t("chat.loadingConversations")}
        </p>
      ) : conversations.isError ? (
        <CardError onRetry={() => void conversations.refetch()} />
      ) : list.length === 0 ? (
        <p className="text-caption text-ink-faint">{t("chat.noConversations")}</p>
      ) : (
        <ul className="min-h-0 space-y-0.5 overflow-y-auto">
          {shown.map((conversation) => (
            <li key={conversation.id}>
              <button
                type="button"
                aria-current={conversation.id === activeId ? "page" : undefined}
                onClick={() => onChoose(conversation.id)}
                className="w-full rounded-md px-2 py-1.5 text-left hover:bg-hover aria-[current=page]:bg-brand-soft"
              >
                <span className="block truncate text-label text-ink">{conversation.title || t("chat.newChat")}</span>{" "}
                <span className="block text-micro text-ink-faint">{relativeTime(conversation.updated_at, i18n.language)}</span>
              </button>
            </li>
          ))}
        </ul>
      )}
      {!showAll && list.length > HISTORY_PAGE && (
        <button type="button" onClick={() => setShowAll(true)} className="text-label text-brand-ink underline">
          {t("chat.showMore")}
        </button>
      )}
    </nav>
  );
}
