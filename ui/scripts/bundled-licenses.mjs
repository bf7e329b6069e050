// Writes the licence texts of the npm packages the built page carries: the
// lock file's packages that are not only for development, each with the
// licence file it ships. A package without one fails the build, so nothing
// is bundled without its terms.
import { readFileSync, readdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";

const [, , out] = process.argv;
if (!out) {
  console.error("usage: bundled-licenses.mjs OUTPUT");
  process.exit(2);
}
const lock = JSON.parse(readFileSync("package-lock.json", "utf8"));
const sections = [];
for (const [path, entry] of Object.entries(lock.packages)) {
  if (path === "" || entry.dev || entry.devOptional) continue;
  const dir = path;
  const name = path.replace(/^.*node_modules\//, "");
  const file = readdirSync(dir).find((f) => /^(licen[cs]e|copying)(\.(md|txt))?$/i.test(f));
  if (!file) {
    console.error(`bundled-licenses: ${name} ships no licence file`);
    process.exit(1);
  }
  const text = readFileSync(join(dir, file), "utf8").trimEnd();
  sections.push(`${name} ${entry.version} (${entry.license ?? "see below"})\n\n${text}\n`);
}
sections.sort();
writeFileSync(
  out,
  "The page of Marlovent bundles these npm packages, under these terms.\n\n" +
    sections.join("\n" + "-".repeat(72) + "\n\n"),
);
