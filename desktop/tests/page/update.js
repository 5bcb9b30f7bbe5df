// The updater's commands against the test's loopback HTTP server: a digest
// that does not match, a package that escapes its folder, then a sound one
// installed over this portable folder. Each answer is one "QVT" line.
const q = window.__QUARVEL__;
const p = new URLSearchParams(location.search);
const log = (kind, extra) => console.log("QVT " + JSON.stringify({ kind, ...extra }));
const call = async (name, args) => {
  try {
    return { ok: await q.invoke(name, args) };
  } catch (e) {
    return { err: e.message };
  }
};
(async () => {
  const progress = [];
  await q.listen("update://progress", (e) => progress.push(e.payload));
  log("kind", await call("update_install_kind", {}));
  log("mismatch", await call("update_download", { url: p.get("good"), sha256: "00".repeat(32) }));
  const escaping = await call("update_download", { url: p.get("bad"), sha256: p.get("badsha") });
  log("escaping-download", escaping);
  log("escaping-apply", await call("update_apply", { path: escaping.ok ?? "" }));
  log("stray-apply", await call("update_apply", { path: p.get("stray") }));
  progress.length = 0;
  const good = await call("update_download", { url: p.get("good"), sha256: p.get("goodsha").toUpperCase() });
  log("download", { ...good, progress: progress.slice() });
  log("apply", await call("update_apply", { path: good.ok ?? "" }));
  await q.invoke("quit_app");
})().catch((e) => log("failed", { error: String(e) }));
