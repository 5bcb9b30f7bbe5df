// restart_app: the first instance leaves a mark in the data folder and
// restarts; the second finds it, waits for its own server and quits.
const q = window.__QUARVEL__;
const data = new URLSearchParams(location.search).get("data");
const mark = `${data}/restarted-once`;
const log = (kind, extra) => console.log("QVT " + JSON.stringify({ kind, ...extra }));
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const ownServer = async () => {
  let state = null;
  for (let i = 0; i < 600 && !(state && state.owned); i++) {
    state = await q.invoke("server_state");
    if (!state.owned) await sleep(100);
  }
  return state.owned;
};
(async () => {
  if (!(await q.invoke("plugin:fs|exists", { path: mark }))) {
    // The test has seen this instance's server before the restart stops it.
    await ownServer();
    for (let i = 0; i < 600 && !(await q.invoke("plugin:fs|exists", { path: `${data}/go` })); i++) await sleep(100);
    await q.invoke("plugin:fs|write_text_file", { path: mark, contents: "" });
    log("restarting", {});
    // Never answers: this instance ends.
    q.invoke("restart_app").then(() => log("answered", {}), (e) => log("answered", { error: String(e) }));
    return;
  }
  log("second", { owned: await ownServer() });
  await q.invoke("quit_app");
})().catch((e) => log("failed", { error: String(e) }));
