// The eleven text transforms of the transform panel. They run in the page
// only; stored HTML is read through an inert document, never rendered.
export type TransformId =
  | "tidy-whitespace" | "normalize-line-endings" | "remove-extra-blank-lines" | "strip-html-tags" | "format-json"
  | "minify-json" | "url-encode" | "url-decode" | "escape-quotes" | "to-half-width" | "to-full-width";

export interface TransformDef {
  id: TransformId;
  label: string;
  description: string;
}

export type TransformResult = { ok: true; text: string } | { ok: false; message: string };

export const DEFAULT_TRANSFORM: TransformId = "tidy-whitespace";
export const JSON_FAILURE = "JSONとして読み込めませんでした";
export const URL_FAILURE = "URLエンコードとして読み込めませんでした";
export const GENERIC_FAILURE = "変換できませんでした";

export const TRANSFORMS: TransformDef[] = [
  { id: "tidy-whitespace", label: "空白整形", description: "行頭行末の空白を削り、連続する空白を1つにします。" },
  { id: "normalize-line-endings", label: "改行正規化", description: "CRLF/CRをLF改行へそろえます。" },
  { id: "remove-extra-blank-lines", label: "空行削除", description: "3つ以上続く空行を1つの空行にまとめます。" },
  { id: "strip-html-tags", label: "HTMLタグ除去", description: "HTMLタグを除き、表示テキストだけにします。" },
  { id: "format-json", label: "JSON整形", description: "JSONを2スペースで読みやすく整形します。" },
  { id: "minify-json", label: "JSON最小化", description: "JSONから余分な空白を除きます。" },
  { id: "url-encode", label: "URLエンコード", description: "文字列をURL部品としてエンコードします。" },
  { id: "url-decode", label: "URLデコード", description: "URLエンコードされた文字列を復元します。" },
  { id: "escape-quotes", label: "引用符エスケープ", description: "引用符、バックスラッシュ、改行を文字列用にエスケープします。" },
  { id: "to-half-width", label: "半角へ", description: "全角の英数字・記号・空白を半角へ変換します。" },
  { id: "to-full-width", label: "全角へ", description: "半角の英数字・記号・空白を全角へ変換します。" },
];

// The Unicode white space that "trimmed" means here.
const WS = "\\t\\v\\f \\u00a0\\ufeff\\u1680\\u2000-\\u200a\\u202f\\u205f\\u3000\\n\\r\\u2028\\u2029";
const TRIM = new RegExp(`^[${WS}]+|[${WS}]+$`, "g");

export function trimUnicode(text: string): string {
  return text.replace(TRIM, "");
}

const normalizeLineEndings = (text: string) => text.replace(/\r\n?/g, "\n");

// An inert document: scripts do not run, images do not load.
export type HtmlParser = (html: string) => string;

export const domParserText: HtmlParser | null =
  typeof DOMParser === "function" ? (html) => new DOMParser().parseFromString(html, "text/html").body?.textContent ?? "" : null;

function stripHtml(text: string, parse: HtmlParser | null): string {
  return parse ? parse(text) : text.replace(/<[^>]*>/g, "");
}

export function applyTransform(id: TransformId, text: string, parse: HtmlParser | null = domParserText): TransformResult {
  try {
    switch (id) {
      case "tidy-whitespace":
        return {
          ok: true,
          text: trimUnicode(
            normalizeLineEndings(text)
              .split("\n")
              .map((line) => trimUnicode(line).replace(/[ \t\u00a0]+/g, " "))
              .join("\n"),
          ),
        };
      case "normalize-line-endings":
        return { ok: true, text: normalizeLineEndings(text) };
      case "remove-extra-blank-lines":
        return { ok: true, text: trimUnicode(normalizeLineEndings(text).replace(/[ \t]+$/gm, "").replace(/\n{3,}/g, "\n\n")) };
      case "strip-html-tags":
        return { ok: true, text: stripHtml(text, parse) };
      case "format-json":
      case "minify-json": {
        let value: unknown;
        try {
          value = JSON.parse(text);
        } catch {
          return { ok: false, message: JSON_FAILURE };
        }
        return { ok: true, text: id === "format-json" ? JSON.stringify(value, null, 2) : JSON.stringify(value) };
      }
      case "url-encode":
        return { ok: true, text: encodeURIComponent(text) };
      case "url-decode":
        try {
          return { ok: true, text: decodeURIComponent(text) };
        } catch {
          return { ok: false, message: URL_FAILURE };
        }
      case "escape-quotes":
        return {
          ok: true,
          text: text.replace(/\\/g, "\\\\").replace(/"/g, '\\"').replace(/\r/g, "\\r").replace(/\n/g, "\\n").replace(/\t/g, "\\t"),
        };
      case "to-half-width":
        return {
          ok: true,
          text: text.replace(/[\uff01-\uff5e]/g, (c) => String.fromCharCode(c.charCodeAt(0) - 0xfee0)).replace(/\u3000/g, " "),
        };
      case "to-full-width":
        return {
          ok: true,
          text: text.replace(/[\u0021-\u007e]/g, (c) => String.fromCharCode(c.charCodeAt(0) + 0xfee0)).replace(/ /g, "\u3000"),
        };
    }
  } catch {
    return { ok: false, message: GENERIC_FAILURE };
  }
  return { ok: false, message: GENERIC_FAILURE };
}
