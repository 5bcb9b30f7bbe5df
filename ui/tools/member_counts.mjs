// Counts a class's members, all and public (inherited ones included), and for each
// public field that holds an object of session/ or viewmodel/, that part's members.
// Usage: node tools/member_counts.mjs <ui folder> <file>:<Class> ...
//   e.g. node tools/member_counts.mjs . src/session/workspaceConnection.ts:WorkspaceConnection
import ts from "typescript";
import path from "node:path";

const [ui, ...targets] = process.argv.slice(2);
const cfg = ts.getParsedCommandLineOfConfigFile(path.join(ui, "tsconfig.json"), {}, { ...ts.sys, onUnRecoverableConfigFileDiagnostic: () => {} });
const program = ts.createProgram(cfg.fileNames, cfg.options);
const tc = program.getTypeChecker();
const isPublic = (p) => !(ts.getDeclarationModifierFlagsFromSymbol(p) & (ts.ModifierFlags.Private | ts.ModifierFlags.Protected));
const counts = (props) => `${props.length} members, ${props.filter(isPublic).length} public`;

for (const target of targets) {
  const [file, name] = target.split(":");
  const sf = program.getSourceFile(path.resolve(ui, file));
  const decl = sf?.statements.find((s) => ts.isClassDeclaration(s) && s.name?.text === name);
  if (!decl) throw new Error(`no class ${name} in ${file}`);
  const members = tc.getPropertiesOfType(tc.getTypeAtLocation(decl.name));
  console.log(`${name}: ${counts(members)}`);
  for (const p of members.filter(isPublic)) {
    const d = p.valueDeclaration;
    if (!d || !(ts.isPropertyDeclaration(d) || ts.isParameter(d))) continue;
    const t = tc.getTypeOfSymbolAtLocation(p, d);
    const from = (t.aliasSymbol ?? t.symbol)?.declarations?.[0]?.getSourceFile().fileName ?? "";
    if (!/\/src\/(session|viewmodel)\//.test(from) || tc.getSignaturesOfType(t, ts.SignatureKind.Call).length) continue;
    if (!(t.flags & (ts.TypeFlags.Object | ts.TypeFlags.Intersection))) continue;
    console.log(`  .${p.name}: ${counts(tc.getPropertiesOfType(t))}`);
  }
}
