// Where a question is written: Enter sends, Shift+Enter starts a new line.
// The attachment, once checked by the core, stays for the next questions
// until removed.
import { Paperclip, Send, X } from "lucide-react";
import { useState, type KeyboardEvent } from "react";
import { useTranslation } from "react-i18next";
import { FilePickButton } from "../../components/FilePickButton";
import type { Attachment } from "./useChatSession";

export const ATTACHMENT_EXTENSIONS = ["pdf", "png", "jpg", "jpeg", "csv", "txt", "xls", "xlsx"];

interface ComposerProps {
  busy: boolean;
  attachment: Attachment | null;
  attachmentError: string | null;
  onSend: (text: string) => Promise<boolean>;
  onAttach: (path: string) => unknown;
  onRemoveAttachment: () => void;
}

export function Composer({ busy, attachment, attachmentError, onSend, onAttach, onRemoveAttachment }: ComposerProps) {
  const { t } = useTranslation();
  const [draft, setDraft] = useState("");

  const submit = () => {
    if (draft.trim() === "" || busy) return;
    const text = draft;
    setDraft("");
    void onSend(text);
  };
  const onKeyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    if (event.key === "Enter" && !event.shiftKey && !event.nativeEvent.isComposing) {
      event.preventDefault();
      submit();
    }
  };

  return (
    <form
      className="space-y-2 border-t border-line pt-3"
      onSubmit={(event) => {
        event.preventDefault();
        submit();
      }}
    >
      {attachment && (
        <p className="inline-flex items-center gap-1 rounded-full bg-track px-2.5 py-1 text-caption text-ink">
          <Paperclip aria-hidden className="size-3.5" />
          {attachment.name}
          <button type="button" onClick={onRemoveAttachment} aria-label={t("chat.removeAttachment")} className="rounded p-0.5 hover:bg-hover">
            <X aria-hidden className="size-3.5" />
          </button>
        </p>
      )}
      {attachmentError && (
        <p role="alert" className="text-caption text-over-ink">
          {t(attachmentError)}
        </p>
      )}
      <div className="flex items-end gap-2">
        <FilePickButton
          filter={{ name: t("chat.attachmentFilterName"), extensions: ATTACHMENT_EXTENSIONS }}
          onPick={onAttach}
          className="inline-flex size-10 items-center justify-center rounded-md border border-line text-ink-dim hover:bg-hover"
        >
          <Paperclip aria-hidden className="size-4" />
          <span className="sr-only">{t("chat.attachFile")}</span>
        </FilePickButton>
        <textarea
          value={draft}
          onChange={(event) => setDraft(event.target.value)}
          onKeyDown={onKeyDown}
          rows={2}
          placeholder={t("chat.placeholder")}
          aria-label={t("chat.placeholder")}
          className="min-h-10 flex-1 resize-y rounded-lg border border-line-strong bg-bg px-3 py-2 text-body text-ink placeholder:text-ink-faint"
        />
        <button
          type="submit"
          disabled={busy || draft.trim() === ""}
          className="inline-flex size-10 items-center justify-center rounded-md bg-brand text-brand-on disabled:opacity-50"
        >
          <Send aria-hidden className="size-4" />
          <span className="sr-only">{t("chat.send")}</span>
        </button>
      </div>
    </form>
  );
}
