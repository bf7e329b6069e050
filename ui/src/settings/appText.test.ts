import { describe, expect, it } from "vitest";
import {
  type AppClipboardProfile,
  appProfilesEqual,
  formatAppProfileText,
  normalizeAppKey,
  parseAppListText,
  parseAppProfileText,
} from "./appText";
import { formatByteSize } from "./format";

const profile = (p: Partial<AppClipboardProfile> & { appKey: string }): AppClipboardProfile => ({
  appLabel: p.appKey,
  behavior: "normal",
  prioritize: true,
  defaultFilter: "all",
  collectionBoardId: null,
  ...p,
});

describe("parseAppProfileText", () => {
  it.each([
    ["Chat and chat.exe give one profile labelled Chat", "Chat=private\nchat.exe=ignore", [profile({ appKey: "chat", appLabel: "Chat", behavior: "private" })]],
    ["the later behaviour word wins", "notes=ignore,private", [profile({ appKey: "notes", behavior: "private" })]],
    ["a colon parses like an equals sign", "notes: ignore", [profile({ appKey: "notes", behavior: "ignore" })]],
    ["a name alone is a normal profile", '"Tools\\My App.EXE"', [profile({ appKey: "myapp", appLabel: "My App" })]],
    ["board=none clears the board", "a=board=3;board=none", [profile({ appKey: "a" })]],
    ["an empty board value clears it", "a=board=", [profile({ appKey: "a" })]],
    ["a leading integer counts", "a=board=12abc", [profile({ appKey: "a", collectionBoardId: 12 })]],
    ["every option", "code=private,label=Editor,filter=IMAGE,priority=off,board=4", [profile({ appKey: "code", appLabel: "Editor", behavior: "private", defaultFilter: "image", prioritize: false, collectionBoardId: 4 })]],
    ["comments and blank lines are skipped", "# mine\n\n  \r\nx=normal\r\n", [profile({ appKey: "x" })]],
    ["an empty text is an empty list", "", []],
  ])("%s", (_, text, expected) => {
    expect(parseAppProfileText(text)).toEqual({ ok: true, value: expected });
  });

  it.each([
    ["board=0", "a=board=0", 'Line 1: board must be a positive number'],
    ["board=-2", "a=board=-2", 'Line 1: board must be a positive number'],
    ["board=abc", "# c\nx=normal\na=board=abc", 'Line 3: board must be a positive number'],
    ["a drive-letter path", "C:\\Tools\\app.exe=private", 'Line 1: unknown option "\\tools\\app.exe"'],
    ["an unknown behaviour", "a=loud", "Line 1: behavior must be normal, ignore, or private"],
    ["a bad filter", "a=filter=video", "Line 1: filter must be all, text, image, or file"],
    ["a bad priority", "a=priority=maybe", "Line 1: priority must be on or off"],
    ["no app name", "=private", "Line 1: app name is required"],
    ["an unknown option name", "a=Colour=red", 'Line 1: unknown option "colour"'],
  ])("%s fails", (_, text, message) => {
    expect(parseAppProfileText(text)).toEqual({ ok: false, message });
  });

  it("a later duplicate is not examined", () => {
    expect(parseAppProfileText("a=ignore\nA.exe=nonsense")).toEqual({ ok: true, value: [profile({ appKey: "a", appLabel: "a", behavior: "ignore" })] });
  });

  it("formats and parses back to an equal list", () => {
    const list = [profile({ appKey: "code", appLabel: "VS Code", behavior: "private", defaultFilter: "text", prioritize: false, collectionBoardId: 2 }), profile({ appKey: "x" })];
    const text = formatAppProfileText(list);
    expect(text).toBe("code=private,label=VS Code,filter=text,priority=off,board=2\nx=normal");
    const back = parseAppProfileText(text);
    expect(back.ok && appProfilesEqual(back.value, list)).toBe(true);
  });

  it("an absent board equals a null one", () => {
    const { collectionBoardId: _, ...bare } = profile({ appKey: "a" });
    expect(appProfilesEqual([bare as AppClipboardProfile], [profile({ appKey: "a" })])).toBe(true);
  });
});

describe("parseAppListText", () => {
  it.each([
    ["25 names keep 20", Array.from({ length: 25 }, (_, i) => `app${i}`).join("\n"), Array.from({ length: 20 }, (_, i) => `app${i}`)],
    ["App.exe then app keeps App.exe", "App.exe\napp", ["App.exe"]],
    ["separators and spacing", " Chat.exe, chat ;teams\n\n", ["Chat.exe", "teams"]],
    ["a path and its name", "C:\\x\\Slack.exe\nslack", ["C:\\x\\Slack.exe"]],
  ])("%s", (_, text, expected) => {
    expect(parseAppListText(text)).toEqual(expected);
  });

  it("normalises keys as the back end does", () => {
    expect(normalizeAppKey('"notepad.exe"')).toBe("notepad");
    expect(normalizeAppKey("C:\\Tools\\My App.EXE")).toBe("myapp");
  });
});

describe("formatByteSize", () => {
  it.each([
    [0, "0 B"], [1023, "1023 B"], [1024, "1.0 KB"], [10 * 1048576, "10.0 MB"], [1000 * 1048576, "1000.0 MB"],
    [5000 * 1048576, "4.88 GB"], [10000 * 1048576, "9.77 GB"], [2 * 1024 ** 4, "2.00 TB"],
  ])("%d bytes is %s", (bytes, text) => {
    expect(formatByteSize(bytes)).toBe(text);
  });
});
