// The messages of a conversation: questions on the right, answers on the
// left, rendered as markdown (raw HTML dropped) once complete and plain while
// they arrive. Screen readers hear an arriving answer sentence by sentence.
import { Loader2, Search } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { ActionCardView } from "./ActionCardView";
import { MarkdownText, warmMarkdown } from "./ChatMarkdown";
import { isToolCall, parseAnswer } from "./actionBlocks";
import type { ShownMessage } from "./conversation";
import { heardSentences, spokenText, splitSentences } from "./sentences";

interface MessageListProps {
  messages: ShownMessage[];
  conversationId: number | null;
  onNote: (content: string) => void;
}

/** Messages drawn at first: a long conversation shows its end, and earlier pages on request. */
export const MESSAGE_PAGE = 60;

export function MessageList({ messages, conversationId, onNote }: MessageListProps) {
  const { t } = useTranslation();
  const [pages, setPages] = useState(1);
  const first = Math.max(0, messages.length - pages * MESSAGE_PAGE);
  return (
    <ol className="flex flex-col gap-3" aria-live="off">
      {first > 0 && (
        <li className="flex justify-center">
          <button type="button" onClick={() => setPages(pages + 1)} className="text-label text-brand-ink underline">
            {t("chat.showMore")}
          </button>
        </li>
      )}
      {messages.slice(first).map((message, offset) => (
        <li key={message.key} className={message.role === "user" ? "flex justify-end" : "flex justify-start"}>
          {message.role === "user" ? (
            <p className="max-w-[85%] rounded-lg bg-brand-soft px-3 py-2 text-body whitespace-pre-wrap text-ink">{message.content}</p>
          ) : (
            <Answer
              message={message}
              conversationId={conversationId}
              answered={first + offset < messages.length - 1}
              onNote={onNote}
            />
          )}
        </li>
      ))}
      <SentenceAnnouncer message={messages.at(-1)} />
    </ol>
  );
}

function Answer({
  message,
  conversationId,
  answered,
  onNote,
}: {
  message: ShownMessage;
  conversationId: number | null;
  answered: boolean;
  onNote: (content: string) => void;
}) {
  const { t } = useTranslation();
  const bubble = "max-w-[85%] rounded-lg bg-track px-3 py-2 text-body text-ink";
  if (message.searching || isToolCall(message.content)) {
    return (
      <p className={`${bubble} flex items-center gap-2 text-ink-dim`} role="status">
        <Search aria-hidden className="size-4" /> {t("chat.searching")}
      </p>
    );
  }
  if (message.streaming && message.content === "") {
    return (
      <p className={`${bubble} flex items-center gap-2 text-ink-dim`} role="status">
        <Loader2 aria-hidden className="size-4 animate-spin" /> {t("chat.thinking")}
      </p>
    );
  }
  if (message.streaming) return <ArrivingAnswer content={message.content} className={`${bubble} whitespace-pre-wrap`} />;
  const { text, card } = parseAnswer(message.content);
  return (
    <div className={bubble}>
      {text !== "" && (
        <div className="chat-markdown space-y-2 break-words">
          <MarkdownText text={text} />
        </div>
      )}
      {card && <ActionCardView card={card} conversationId={conversationId} answered={answered} onOutcome={onNote} />}
    </div>
  );
}

/** An answer as it arrives, plain; its finished parts are parsed as markdown meanwhile, for when it completes. */
function ArrivingAnswer({ content, className }: { content: string; className: string }) {
  const { t } = useTranslation();
  useEffect(() => warmMarkdown(content), [content]);
  return (
    <p className={className} aria-label={t("chat.streamingLabel")} aria-busy>
      {content}
    </p>
  );
}

/**
 * Says each finished sentence of the arriving answer once, from the text as
 * it is shown: no markdown marks, no action or tool-call block.
 */
function SentenceAnnouncer({ message }: { message: ShownMessage | undefined }) {
  const [spoken, setSpoken] = useState("");
  const heard = useRef<{ key: number; sentences: string[] }>({ key: 0, sentences: [] });
  // Answers of this visit only (local keys are negative); history is read, not announced.
  const streamingAnswer = message?.role === "assistant" && !message.searching && message.key < 0 ? message : undefined;

  useEffect(() => {
    if (!streamingAnswer || isToolCall(streamingAnswer.content)) return;
    if (heard.current.key !== streamingAnswer.key) heard.current = { key: streamingAnswer.key, sentences: [] };
    const { sentences } = splitSentences(spokenText(streamingAnswer.content), !streamingAnswer.streaming);
    const fresh = heardSentences(heard.current.sentences, sentences);
    heard.current.sentences = sentences;
    if (fresh.length > 0) setSpoken(fresh.join(" "));
  }, [streamingAnswer]);

  return (
    <li className="sr-only" aria-live="polite" aria-atomic>
      {spoken}
    </li>
  );
}
