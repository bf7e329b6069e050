import { describe, expect, it } from "vitest";
import { applyTransform, GENERIC_FAILURE, JSON_FAILURE, URL_FAILURE, type TransformId, type TransformResult } from "./transforms";

const ok = (text: string): TransformResult => ({ ok: true, text });
const no = (message: string): TransformResult => ({ ok: false, message });

describe("paste transforms", () => {
  it.each<[string, TransformId, string, TransformResult]>([
    ["three line feeds become two", "remove-extra-blank-lines", "a\n\n\nb", ok("a\n\nb")],
    ["two line feeds stay", "remove-extra-blank-lines", "a\n\nb", ok("a\n\nb")],
    ["leading spaces stay, trailing go", "remove-extra-blank-lines", "  a  \r\n\r\n\r\n\r\nb\t", ok("a\n\nb")],
    ["indent kept inside", "remove-extra-blank-lines", "x\n  a  \nb", ok("x\n  a\nb")],
    ["tidy: ends, tab, CR LF, empty line", "tidy-whitespace", "  one\ttwo  \r\n\r\nthree\u00a0 four  ", ok("one two\n\nthree four")],
    ["line endings", "normalize-line-endings", "a\r\nb\rc\n", ok("a\nb\nc\n")],
    ["empty array unchanged", "format-json", "[]", ok("[]")],
    ["six lines at 0, 2, 4, 4, 2, 0", "format-json", '{"a":[1,{}]}', ok('{\n  "a": [\n    1,\n    {}\n  ]\n}')],
    ["unquoted key fails", "format-json", "{a: 1}", no(JSON_FAILURE)],
    ["minify", "minify-json", '{ "a" : [ 1 , 2 ] }', ok('{"a":[1,2]}')],
    ["minify fails too", "minify-json", "nope", no(JSON_FAILURE)],
    ["url-decode of あ and a plus", "url-decode", "%E3%81%82+", ok("あ+")],
    ["escape cut inside a character fails", "url-decode", "%E3%81", no(URL_FAILURE)],
    ["malformed escape fails", "url-decode", "%zz", no(URL_FAILURE)],
    ["url-encode marks", "url-encode", "a b/?&=+-_.!~*'()あ", ok("a%20b%2F%3F%26%3D%2B-_.!~*'()%E3%81%82")],
    ["lone surrogate", "url-encode", "\ud800", no(GENERIC_FAILURE)],
    ["escape quotes in order", "escape-quotes", 'a\\"\r\n\t\'', ok('a\\\\\\"\\r\\n\\t\'')],
    ["half width", "to-half-width", "ＡＢＣ１２３\u3000！ｶ", ok("ABC123 !ｶ")],
    ["full width", "to-full-width", "Ab1 !かな\n漢字", ok("Ａｂ１\u3000！かな\n漢字")],
    ["strip tags without a parser", "strip-html-tags", "<p>a<b>b</b></p>&amp;", ok("ab&amp;")],
  ])("%s", (_, id, input, expected) => {
    expect(applyTransform(id, input, null)).toEqual(expected);
  });

  it("strips tags through the parser it is given and never by markup on a live element", () => {
    const seen: string[] = [];
    const result = applyTransform("strip-html-tags", "<b>x</b>", (html) => (seen.push(html), "x"));
    expect(result).toEqual(ok("x"));
    expect(seen).toEqual(["<b>x</b>"]);
  });
});
