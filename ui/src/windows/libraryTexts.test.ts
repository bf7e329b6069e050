// Every text of the library window, its image section and the image
// viewer: a keyed text must read so in the Japanese table and be looked up
// where it shows, or in the model of the window or its image section for
// the messages and questions their actions give; a fixed text must be written where it shows.
import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import { JA_MESSAGES } from "../i18n/messages";

const source = (file: string) => readFileSync(new URL(`./${file}`, import.meta.url), "utf8");
const L = "LibraryWindow.tsx", I = "LibraryImageSection.tsx", M = "libraryModel.ts", G = "libraryImages.ts";
const LM = "libraryWindowModel.ts", IM = "libraryImageSectionModel.ts";
const V = "ImageViewerWindow.tsx", VW = "imageViewer.ts", W = "libraryWindow.ts";

const KEYED: [string, string, string][] = [
  // The image viewer.
  [V, "imageViewer.title", "画像ビューア"], [V, "imageViewer.zoomOut", "縮小"], [V, "imageViewer.zoomIn", "拡大"],
  [V, "imageViewer.resetView", "表示を戻す"], [V, "imageViewer.rotate", "回転"], [V, "actions.copyImage", "画像をコピー"],
  [V, "actions.close", "閉じる"], [V, "imageViewer.loading", "画像を読み込んでいます"], [V, "common.loading", "読み込み中"],
  [V, "imageViewer.failed", "画像を読み込めませんでした"], [V, "actions.retry", "再試行"],
  [V, "imageViewer.copySuccess", "画像をコピーしました"], [V, "imageViewer.copyFailed", "画像をコピーできませんでした"],
  // The library window.
  [L, "library.title", "Marlovent ライブラリ"], [L, "library.description", "保存済みアイテム、スニペット、画像検索情報を管理します。"],
  [L, "library.sections.all", "すべて"], [L, "library.sections.snippets", "スニペット"], [L, "library.sections.saved", "保存済み"],
  [L, "library.sections.images", "画像"], [L, "library.sections.files", "ファイル"], [L, "library.sections.suggestions", "候補"],
  [L, "library.sections.recent", "最近使った"],
  [LM, "library.messages.copied", "コピーしました"], [LM, "library.messages.copyFailed", "コピーできませんでした"],
  [LM, "library.messages.pasted", "貼り付けました"], [LM, "library.messages.pasteFailed", "貼り付けできませんでした"],
  [LM, "library.messages.deleted", "削除しました"], [LM, "library.messages.deleteFailed", "削除できませんでした"],
  [LM, "library.messages.saved", "保存しました"], [L, "library.messages.loadFailed", "ライブラリを読み込めませんでした"],
  [L, "actions.addToTray", "トレイに追加"], [L, "actions.hide", "表示しない"], [L, "app.header.tray", "トレイ {{count}}"],
  [L, "library.actions.pasteNext", "次を貼り付け"], [L, "library.actions.copyAll", "すべてコピー"],
  // The image section.
  [I, "library.image.sourceFilter", "保存状態"], [I, "library.image.source.all", "すべての画像"], [I, "library.image.source.saved", "保存済み"],
  [I, "library.image.source.history", "履歴のみ"], [I, "search.filters.date", "期間"], [I, "library.image.range.all", "すべて"],
  [I, "library.image.range.today", "過去24時間"], [I, "library.image.range.7d", "過去7日"], [I, "library.image.range.30d", "過去30日"],
  [I, "library.image.detailFilter", "詳細"], [I, "library.image.detail.all", "すべて"], [I, "library.image.detail.ocrHas", "OCRあり"],
  [I, "library.image.detail.ocrMissing", "OCRなし"], [I, "library.image.detail.ocrFailed", "OCR失敗"],
  [I, "library.image.detail.manualNote", "メモあり"], [I, "library.image.detail.tags", "タグあり"], [I, "library.image.detail.ai", "AI説明あり"],
  [I, "library.image.detail.unindexed", "未解析"], [I, "library.image.appFilter", "アプリ"],
  [I, "library.image.ocrDisabled", "OCR検索は設定で無効です"], [I, "library.image.noApp", "なし"],
  [I, "library.image.manualTitle", "検索タイトル"], [I, "library.image.manualNote", "検索メモ"], [I, "library.image.manualTags", "タグ"],
  [I, "library.actions.ocr", "OCRを実行"], [I, "library.actions.aiDraft", "AIで検索用説明を作成"],
  [I, "library.actions.saveSearchInfo", "検索情報を保存"], [I, "library.actions.deleteSearchInfo", "検索情報を削除"],
  [I, "library.empty.images", "該当する画像はありません"], [I, "library.empty.selectImage", "画像を選択してください"],
  [IM, "library.confirm.deleteImageMetadata", "この画像の検索情報とOCR結果を削除しますか？"],
  [IM, "library.messages.imageSaved", "画像をライブラリに保存しました"], [IM, "library.messages.imageMetadataSaved", "画像の検索情報を保存しました"],
  [IM, "library.messages.imageMetadataDeleted", "画像の検索情報を削除しました"], [IM, "library.messages.ocrSuccess", "OCRを完了しました"],
  [IM, "library.messages.ocrFailed", "OCRを実行できませんでした"], [IM, "library.messages.aiDraftReady", "AI説明案を作成しました"],
  [IM, "library.messages.aiDraftLocal", "ローカル情報だけで説明文を作成しました"], [IM, "library.messages.aiDraftFailed", "説明文を作成できませんでした"],
  [I, "search.filters.title", "検索フィルター"], [I, "common.saved", "保存済み"], [I, "common.history", "履歴"],
  [I, "actions.saveToLibrary", "ライブラリに保存"], [IM, "library.messages.copied", "コピーしました"],
  [IM, "library.messages.pasted", "貼り付けました"], [IM, "library.messages.pasteFailed", "貼り付けできませんでした"],
];

const FIXED: [string, string][] = [
  [VW, "Marlovent 画像ビューア"], [V, "Marlovent"], [W, "Marlovent ライブラリ"], [W, "ライブラリを開けませんでした"],
  [L, "ライブラリ検索"], [L, "画像内テキストやメモを検索"], [L, "検索"], [L, "+ スニペット"], [L, "ライブラリ"], [L, "保存済みアイテム"],
  [L, "プレビュー"], [L, "読み込み中"], [L, "再試行"], [L, "該当するアイテムはありません"], [L, "新しいスニペット"], [L, "編集中"],
  [L, "アイテムを選択してください"], [L, "スニペットを編集"], [L, "種類"], [L, "trigger"], [L, "なし"], [L, "カテゴリ"], [L, "使用回数"],
  [L, "保存先"], [L, "タグ"], [L, "候補"], [L, "コピー"], [L, "貼り付け"], [L, "編集"], [L, "保存"], [L, "削除"], [L, "名前"],
  [L, ";mail"], [L, "メール / 返信"], [L, "本文"], [L, "有効"], [L, "キャンセル"], [L, "保存済みアイテムを編集"], [L, "メモ"],
  [L, "tag, project"], [L, "リセット"],
  [M, "保存済みテキスト"], [M, "候補"], [M, "スニペット"], [M, "保存済み"], [M, "回使用"], [M, " / "], [M, "画像"], [M, "ファイル"],
  [M, "書式付き"], [M, " x "], [M, "px"], [M, "..."],
  [I, "画像検索結果"], [I, "アプリ"], [I, "読み込み中"], [I, "再試行"], [I, "画像"], [I, "画像詳細"], [I, "保存済み"], [I, "履歴のみ"],
  [I, "なし"], [I, "コピー"], [I, "貼り付け"], [I, "OCRテキスト"], [I, "保存"], [I, "tag, project"], [I, " AI"], [I, "AI"],
  [G, "サイズ不明"], [G, "アプリ不明"], [G, "索引済み"], [G, "失敗"], [G, "除外"], [G, "未索引"], [G, " x "], [G, " / "],
];

describe("library and viewer texts", () => {
  it.each(KEYED)("%s: %s reads %s", (file, key, text) => {
    expect(JA_MESSAGES[key]).toBe(text);
    expect(source(file)).toContain(`"${key}"`);
  });
  it.each(FIXED)("%s writes %s", (file, text) => {
    expect(source(file)).toContain(text);
  });
});
