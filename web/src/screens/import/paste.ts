// A pasted screenshot: which clipboard item is taken, what is refused before
// any command runs, and the Base64 text sent to the core. The file is read
// 768 KiB at a time (copying a 20 MiB picture in one go holds the window) and
// encoded in pieces of 96 KiB, a multiple of 3 bytes, so only the last piece
// can carry padding and the pieces join into one text. A piece is encoded by
// the engine's own Uint8Array.toBase64 where it has one (no temporary text to
// collect afterwards), else 32 KiB at a time through String.fromCharCode (one
// call per slice keeps its argument list small) and btoa. Encoding a 20 MiB
// picture takes longer than a frame, so the work gives the window back
// between pieces.

/** The largest picture the core takes: 20 MiB. */
export const MAX_STATEMENT_BYTES = 20 * 1024 * 1024;
const SLICE_BYTES = 32 * 1024;

export type PasteRefusal = "noImage" | "unsupported" | "tooLarge";

export type PastedImage = { ok: true; file: Blob; extension: "png" | "jpg" } | { ok: false; refusal: PasteRefusal };

const EXTENSIONS: Record<string, "png" | "jpg"> = { "image/png": "png", "image/jpeg": "jpg", "image/jpg": "jpg" };

export interface ClipboardItemLike {
  kind: string;
  type: string;
  getAsFile(): Blob | null;
}

/** The first image of the clipboard, or why there is none to send. */
export function pastedImage(items: ArrayLike<ClipboardItemLike>): PastedImage {
  const image = Array.from(items).find((item) => item.kind === "file" && item.type.startsWith("image/"));
  if (!image) return { ok: false, refusal: "noImage" };
  const extension = EXTENSIONS[image.type];
  if (!extension) return { ok: false, refusal: "unsupported" };
  const file = image.getAsFile();
  if (!file) return { ok: false, refusal: "noImage" };
  if (file.size > MAX_STATEMENT_BYTES) return { ok: false, refusal: "tooLarge" };
  return { ok: true, file, extension };
}

/** The part of the Async Clipboard API this reads. */
export interface ClipboardReader {
  read(): Promise<Array<{ types: readonly string[]; getType(type: string): Promise<Blob> }>>;
}

/**
 * The clipboard's pictures as paste items, read through the Async Clipboard
 * API. WebKitGTK's paste event carries no file for picture data on the
 * clipboard (a screenshot), only for copied files; reading the clipboard
 * while the paste is being handled is allowed and gives the picture. Nothing
 * when the API is missing or refuses.
 */
export async function clipboardPictures(clipboard: ClipboardReader | undefined): Promise<ClipboardItemLike[]> {
  if (!clipboard) return [];
  try {
    const pictures: ClipboardItemLike[] = [];
    for (const item of await clipboard.read()) {
      for (const type of item.types.filter((type) => type.startsWith("image/"))) {
        const blob = await item.getType(type);
        pictures.push({ kind: "file", type, getAsFile: () => blob });
      }
    }
    return pictures;
  } catch {
    return [];
  }
}

const PIECE_BYTES = 3 * SLICE_BYTES;
const READ_BYTES = 8 * PIECE_BYTES;
/** How long the encoding may hold the window before it lets a frame be drawn. */
const WORK_BUDGET_MS = 8;

/** Base64 through btoa, for engines without Uint8Array.toBase64. */
export function sliceEncoded(bytes: Uint8Array): string {
  let binary = "";
  for (let start = 0; start < bytes.length; start += SLICE_BYTES) {
    binary += String.fromCharCode(...bytes.subarray(start, start + SLICE_BYTES));
  }
  return btoa(binary);
}

type WithToBase64 = Uint8Array & { toBase64?: () => string };

const pieceText = (bytes: Uint8Array): string => (bytes as WithToBase64).toBase64?.() ?? sliceEncoded(bytes);

const nextTask = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

const sizeOf = (source: Blob | Uint8Array) => (source instanceof Uint8Array ? source.length : source.size);

async function readPart(source: Blob | Uint8Array, start: number): Promise<Uint8Array> {
  if (source instanceof Uint8Array) return source.subarray(start, start + READ_BYTES);
  return new Uint8Array(await source.slice(start, start + READ_BYTES).arrayBuffer());
}

export async function base64Of(source: Blob | Uint8Array): Promise<string> {
  const pieces: string[] = [];
  let since = performance.now();
  for (let read = 0; read < sizeOf(source); read += READ_BYTES) {
    const part = await readPart(source, read);
    for (let start = 0; start < part.length; start += PIECE_BYTES) {
      pieces.push(pieceText(part.subarray(start, start + PIECE_BYTES)));
      if (performance.now() - since > WORK_BUDGET_MS) {
        await nextTask();
        since = performance.now();
      }
    }
  }
  return pieces.join("");
}

/** Whether a paste landed in a field the person is typing in (left to that field). */
export function isEditable(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  return target.isContentEditable || target.closest("input, textarea, select, [contenteditable='true']") !== null;
}

/** The local path of a dropped file: the shell's path when it gives one, else a file:// link in the drop. */
export function droppedPath(data: DataTransfer): string | null {
  const file = data.files[0] as (File & { path?: unknown }) | undefined;
  if (file && typeof file.path === "string" && file.path !== "") return file.path;
  const link = data
    .getData("text/uri-list")
    .split(/\r?\n/)
    .find((line) => line.startsWith("file://"));
  if (!link) return null;
  try {
    const url = new URL(link);
    return url.hostname === "" || url.hostname === "localhost" ? decodeURIComponent(url.pathname) : null;
  } catch {
    return null;
  }
}
