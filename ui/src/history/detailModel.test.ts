import { describe, expect, it } from "vitest";
import {
  formatJsonText,
  isEditableOrInteractive,
  isJsonLike,
  itemFromDetail,
  localAiClassification,
  localAiStatusText,
  mergeItemIntoDetail,
} from "./detailModel";
import { formatByteSize } from "./formatting";
import type { HistoryItemDetail } from "./types";

const detail = (extra: Partial<HistoryItemDetail> = {}): HistoryItemDetail => ({
  id: 5,
  itemKind: "image",
  content: "",
  createdAt: "2026-01-02T03:04:05.000Z",
  lastCopiedAt: "2026-01-02T03:04:05.000Z",
  pinnedAt: null,
  image: { filePath: "/data/a.png", width: 10, height: 20, byteSize: 300 },
  files: [],
  localAiKeywords: ["kept"],
  localAiStatus: "completed",
  ...extra,
}) as HistoryItemDetail;

describe("detail texts", () => {
  it.each([
    [null, "-"], [-1, "-"], [Number.NaN, "-"], [0, "0 B"], [1023, "1023 B"], [1536, "1.50 KB"], [10240, "10.0 KB"],
    [5 * 1024 * 1024, "5.00 MB"], [3 * 1024 ** 4, "3072.0 GB"],
  ])("byte size %s reads %s", (bytes, text) => {
    expect(formatByteSize(bytes as number | null) ?? "-").toBe(text);
  });

  it.each([
    ['[{"a":1},{"b":[2]}]', true],
    ['{"a": 1}', true],
    ["[not json]", false],
    ["{a: 1}", false],
    ["plain", false],
  ])("%s is JSON-like: %s", (text, json) => expect(isJsonLike(text)).toBe(json));

  it("formats JSON with a two-space indent", () => {
    expect(formatJsonText('{"a":{"b":[1]}}')).toBe('{\n  "a": {\n    "b": [\n      1\n    ]\n  }\n}');
  });

  it("counts a classification only when completed and not empty, keeping at most eight keywords", () => {
    const keywords = Array.from({ length: 10 }, (_, i) => ` k${i} `).concat([" "]);
    expect(localAiClassification({ localAiStatus: "completed", localAiKeywords: keywords })?.keywords).toEqual(
      ["k0", "k1", "k2", "k3", "k4", "k5", "k6", "k7"],
    );
    expect(localAiClassification({ localAiStatus: "queued", localAiLabel: "code" })).toBeNull();
    expect(localAiClassification({ localAiStatus: "completed", localAiLabel: " ", localAiKeywords: [] })).toBeNull();
    expect(localAiStatusText("analyzing")).toBe("分析中");
    expect(localAiStatusText("bogus")).toBe("未分類");
    expect(localAiStatusText(null)).toBe("未分類");
  });

  it("merges an updated item: absent values become none, local AI and files kept when absent, the image part updated", () => {
    const merged = mergeItemIntoDetail(detail({ ocrText: "old", sourceAppLabel: "App" }), {
      id: 5,
      itemKind: "image",
      content: "",
      pinnedAt: "2026-01-03T00:00:00.000Z",
      ocrText: "new",
      imageWidth: 11,
    });
    expect(merged.pinnedAt).toBe("2026-01-03T00:00:00.000Z");
    expect(merged.ocrText).toBe("new");
    expect(merged.sourceAppLabel).toBeNull();
    expect(merged.localAiKeywords).toEqual(["kept"]);
    expect(merged.image).toEqual({ filePath: "/data/a.png", width: 11, height: 20, byteSize: 300 });
    expect(itemFromDetail(merged)).toMatchObject({ imageWidth: 11, imageFilePath: "/data/a.png", fileItems: [], richTextHasHtml: null });
  });

  it("keeps the values every detail has when an update leaves them out, and the item built from it has no thumbnail", () => {
    const full = detail({ sourceAppPrivate: true, privacyMasked: true });
    const merged = mergeItemIntoDetail(full, { id: 5, itemKind: "image", content: "" });
    expect([merged.createdAt, merged.lastCopiedAt, merged.sourceAppPrivate, merged.privacyMasked]).toEqual([
      "2026-01-02T03:04:05.000Z", "2026-01-02T03:04:05.000Z", true, true,
    ]);
    expect(itemFromDetail(merged)).toHaveProperty("imageThumbnailFilePath", null);
  });

  it("tells editable and interactive targets from the rest", () => {
    const el = (matches: boolean, closest: boolean) => ({ matches: () => matches, closest: () => (closest ? {} : null) });
    // Outside a DOM the test hands element-like objects through a stand-in class.
    const Fake = class {};
    const g = globalThis as { Element?: unknown };
    const had = g.Element;
    g.Element = Fake;
    try {
      const make = (m: boolean, c: boolean) => Object.assign(Object.create(Fake.prototype), el(m, c));
      expect(isEditableOrInteractive(make(true, false))).toBe(true);
      expect(isEditableOrInteractive(make(false, true))).toBe(true);
      expect(isEditableOrInteractive(make(false, false))).toBe(false);
      expect(isEditableOrInteractive(null)).toBe(false);
    } finally {
      g.Element = had;
    }
  });
});
