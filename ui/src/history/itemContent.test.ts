import { describe, expect, it } from "vitest";
import {
  confirmPrivacyRiskAction,
  detectOpenableUrl,
  detectTechnicalContent,
  itemDisplayContent,
  itemDisplayPlainText,
  itemDisplayText,
  privacyRiskMessage,
  toAssetUrl,
} from "./itemContent";
import type { HistoryItemDetail } from "./types";

describe("detectTechnicalContent", () => {
  const cases: [string, string][] = [
    ["", "plain"],
    ["   \n\t ", "plain"],
    ["{}", "json"],
    ["[1, 2]", "json"],
    ['{"message": "error: boom"}', "json"],
    ["[1, 2", "plain"],
    ["{not json}", "plain"],
    ["{ hello } world", "plain"],
    ["Error: something broke", "error"],
    ["error   : spaced colon", "error"],
    ["Failed to open the door", "error"],
    ["exceptional circumstances", "plain"],
    ["there were errors today", "plain"],
    ["an ERROR happened", "error"],
    ["Uncaught TypeError: x is undefined", "error"],
    ["MyTypeError: not at a word start", "plain"],
    ["Traceback (most recent call last)", "error"],
    ["see the Stack Trace below", "error"],
    ["thread 'main' panicked at src/main.rs", "error"],
    ["do not panic", "error"],
    ["process ended with exit code 1", "error"],
    ["npm ERR! code ENOENT", "error"],
    ["yarn error Command failed", "error"],
    ["yarn errors are rare", "command"],
    ["fatal: not a git repository", "error"],
    ["ビルドが途中で失敗", "error"],
    ["保存に失敗しました", "error"],
    ["例外が出た", "error"],
    ["I saw an error once", "plain"],
    ["I saw an error once in a module", "error"],
    ["I saw an error once\nand again", "error"],
    ["the error code is E1234", "error"],
    ["エラー発生", "error"],
    ["git status", "command"],
    ["$ npm install", "command"],
    ["PS C:\\Users\\me> Get-ChildItem -Force", "command"],
    ["get-childitem -force", "plain"],
    ["$npm install", "plain"],
    ["git add .\ngit commit\ngit push\ncd ..", "command"],
    ["git add .\ngit commit\ngit push\ncd ..\nls", "plain"],
    ["git status\r\n\r\nnpm test", "command"],
    ["https://example.com/git", "plain"],
    ["hello world", "plain"],
  ];
  it.each(cases)("%j is %s", (text, kind) => {
    const result = detectTechnicalContent(text);
    expect(result.kind).toBe(kind);
    expect(result.monospace).toBe(kind !== "plain");
  });
});

describe("detectOpenableUrl", () => {
  const cases: [string, string | null][] = [
    ["", null],
    ["https://example.com", "https://example.com/"],
    ["  HTTP://Example.COM/a?b#c  ", "http://example.com/a?b#c"],
    ["www.example.com", "https://www.example.com/"],
    ["example.co.jp/path", "https://example.co.jp/path"],
    ["ftp://example.com", null],
    ["mailto:a@example.com", null],
    ["example.com:8080/x", null],
    ["https://example.com/a b", null],
    ["https://user:pw@example.com", null],
    ["https://user@example.com", null],
    ["1.2.3.4", null],
    ["http://256.1.1.1", null],
    ["https://10.0.0.1/x", "https://10.0.0.1/x"],
    ["https://localhost", null],
    ["https://example.com.", null],
    ["C:\\path\\file.txt", null],
    ["just words", null],
    ["file.txt", "https://file.txt/"],
    ["a.b", null],
  ];
  it.each(cases)("%j gives %j", (text, url) => {
    expect(detectOpenableUrl(text)).toBe(url);
  });
});

describe("display text of masked items", () => {
  const masked = { content: "ghp_secret", privacyMasked: true, privacyMaskedPreview: "GitHub token ••••" };
  it("shows the preview unless revealed", () => {
    expect(itemDisplayText(masked)).toBe("GitHub token ••••");
    expect(itemDisplayContent(masked, false)).toBe("GitHub token ••••");
    expect(itemDisplayContent(masked, true)).toBe("ghp_secret");
  });
  it("falls back to the content for an empty preview or an unmasked item", () => {
    expect(itemDisplayText({ ...masked, privacyMaskedPreview: "" })).toBe("ghp_secret");
    expect(itemDisplayText({ ...masked, privacyMasked: false })).toBe("ghp_secret");
  });
  it("takes a detail's plain text part when not masked", () => {
    const detail = { id: 1, itemKind: "rich_text", content: "c", richText: { plainText: "plain", hasHtml: true, hasRtf: false } } as HistoryItemDetail;
    expect(itemDisplayPlainText(detail, false)).toBe("plain");
    expect(itemDisplayPlainText({ ...detail, privacyMasked: true, privacyMaskedPreview: "m" }, false)).toBe("m");
    expect(itemDisplayPlainText({ ...detail, privacyMasked: true, privacyMaskedPreview: "m" }, true)).toBe("plain");
  });
});

describe("confirmPrivacyRiskAction", () => {
  it("never asks for an item without a risk reason, masked or not", () => {
    let asked = 0;
    const ask = () => (asked++, false);
    expect(confirmPrivacyRiskAction({ privacyRiskReason: null }, "paste", ask)).toBe(true);
    expect(confirmPrivacyRiskAction({ privacyRiskReason: "" }, "copy", ask)).toBe(true);
    expect(asked).toBe(0);
  });
  it("asks with the reason and the action's verb and returns the answer", () => {
    const seen: string[] = [];
    expect(confirmPrivacyRiskAction({ privacyRiskReason: "GitHub token" }, "paste", (m) => (seen.push(m), false))).toBe(false);
    expect(confirmPrivacyRiskAction({ privacyRiskReason: "GitHub token" }, "copy", (m) => (seen.push(m), true))).toBe(true);
    expect(seen[0]).toBe(
      "この履歴は機密情報候補（GitHub token）として検出されています。内容を本文に出さずに確認しています。貼り付けを続けますか？",
    );
    expect(seen[1]).toContain("コピーを続けますか？");
    expect(privacyRiskMessage({ privacyRiskReason: "x" }, "reveal")).toContain("表示を続けますか？");
  });
});

describe("toAssetUrl", () => {
  it("never falls back to a file URL", () => {
    // No host globals here: the conversion fails and the image stays failed.
    expect(toAssetUrl("/data/clipboard-images/image_a.png")).toBeNull();
    expect(toAssetUrl("")).toBeNull();
    expect(toAssetUrl(null)).toBeNull();
  });
});
