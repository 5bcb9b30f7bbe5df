// Calls every command and plug-in operation the bridge offers and writes
// each answer as one "QVT {json}" console line; the GUI test reads them.
const q = window.__QUARVEL__;
const params = new URLSearchParams(location.search);
const tmp = params.get("tmp");
const local = params.get("local");
const log = (kind, data) => console.log("QVT " + JSON.stringify({ kind, ...data }));
const call = async (name, args) => {
  try {
    return { ok: await q.invoke(name, args) };
  } catch (e) {
    return { err: e.message };
  }
};
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
// Polls check() until it holds or a generous minute has passed; the test reads what came of it.
const until = async (check) => {
  for (const end = Date.now() + 60000; !(await check()) && Date.now() < end; ) await sleep(100);
};

async function main() {
  for (const as of ["view", "about"]) localStorage.removeItem("quarvel.test.done-" + as);
  log("start", { label: q.label, origin: location.origin });
  await call("plugin:window|show");
  const cases = [
    ["host_info", {}],
    ["server_state", {}],
    ["startup_file", {}],
    ["cursor_position", {}],
    ["third_party_notices", {}],
    ["free_port", { from: 40000 }],
    ["wait_pointer_release", {}],
    ["update_install_kind", {}],
    ["update_download", { url: "ftp://example.org/q", sha256: "00" }],
    ["update_apply", { path: "/nonexistent" }],
    ["set_server_target", { addr: "", localPort: Number(params.get("port")) }],
    ["free_port", {}],
    ["free_port", { from: 70000 }],
    ["set_server_target", { addr: 5, localPort: 1 }],
    ["Quit_app", {}],
    ["plugin:window|title", {}],
    ["plugin:window|inner_size", {}],
    ["plugin:window|is_visible", {}],
    ["plugin:window|hide", {}],
    ["plugin:window|set_size", { width: 10, height: 10 }],
    ["plugin:opener|open_url", { url: "https://example.org/" }],
    ["plugin:opener|open_url", { url: "ftp://example.org/" }],
    ["plugin:opener|open_url", { url: "file:///etc/passwd" }],
    ["plugin:opener|open_path", { path: `${local}/Morvane/Quarvel-v6/logs` }],
    ["plugin:opener|open_path", { path: `${local}/Morvane/../elsewhere` }],
    ["plugin:opener|open_path", { path: "/etc/passwd" }],
    ["plugin:fs|read_text_file", { path: `${tmp}/unpicked.txt` }],
    ["plugin:dialog|save", { title: "Save" }],
    ["plugin:fs|write_text_file", { path: `${tmp}/picked.txt`, contents: "written by the page" }],
    ["plugin:fs|read_text_file", { path: `${tmp}/picked.txt` }],
    ["plugin:fs|write_text_file", { path: `${tmp}/picked.txt/../other.txt`, contents: "x" }],
    ["plugin:dialog|open", { multiple: false }],
    ["plugin:dialog|message", { message: "Hello" }],
    ["plugin:app|version", {}],
    ["plugin:event|emit", { event: "test://hello", payload: { n: 1 } }],
    ["plugin:webview|create_webview_window", { options: { label: "view-hex-3-0", url: "/__test__/view.html?as=view", title: "Hex", width: 400, height: 300 } }],
    ["plugin:webview|create_webview_window", { options: { label: "about", url: "/__test__/view.html?as=about", title: "About", width: 300, height: 200 } }],
    ["plugin:webview|create_webview_window", { options: { label: "view-x", url: "https://example.org/" } }],
  ];
  let heard = null;
  await q.listen("test://hello", (e) => { heard = e.payload; });
  for (const [name, args] of cases) log("call", { name, args, ...(await call(name, args)) });
  // restart_server answers once the supervisor holds a child (it restarts only one it finds silent).
  let state = (await call("server_state")).ok;
  await until(async () => (state = (await call("server_state")).ok).owned);
  // The server takes the page's origin: its first message arrives. A child
  // that has started may not be listening yet, so a refusal is tried again.
  const connect = () => new Promise((resolve) => {
    const ws = new WebSocket(`ws://127.0.0.1:${params.get("port")}/?secret=${state.secret}`);
    const done = (v) => { ws.onmessage = ws.onerror = ws.onclose = null; ws.close(); resolve(v); };
    ws.onmessage = (e) => done({ type: JSON.parse(e.data).type });
    ws.onerror = () => done({ error: "refused" });
    ws.onclose = (e) => done({ error: `closed ${e.code}` });
    setTimeout(() => done({ error: "no answer" }), 60000);
  });
  // The secret is read again on each try: a child just started may not have
  // written it yet.
  let first = await connect();
  await until(async () => {
    if (first.error !== "refused" && first.error !== "closed 1008") return true;
    state = (await call("server_state")).ok;
    first = await connect();
    return false;
  });
  log("server-socket", first);
  log("call", { name: "restart_server", args: {}, ...(await call("restart_server", {})) });
  await until(() => heard !== null);
  log("heard", { payload: heard });

  // A child frame sees the message handler but not the shim's token.
  await new Promise((resolve) => {
    const f = document.createElement("iframe");
    f.src = "/__test__/child.html";
    window.addEventListener("message", (e) => { log("child", e.data); resolve(); }, { once: true });
    document.body.appendChild(f);
  });

  // The views report on their own; wait for both (at most a minute).
  const done = () => window.viewsDone && ["view", "about"].every((as) => localStorage.getItem("quarvel.test.done-" + as));
  await until(done);

  // With the left button held, wait_pointer_release answers only after the
  // test has written its marker and let go.
  const data = params.get("data");
  const exists = async (name) => (await call("plugin:fs|exists", { path: `${data}/${name}` })).ok === true;
  log("pointer-hold", {});
  await until(() => exists("button-down"));
  const released = await call("wait_pointer_release");
  log("pointer-released", { ...released, markerFirst: await exists("button-up") });

  // The quit guard: two close requests become two events, then quit_app.
  let requests = 0;
  await q.listen("app://quit-requested", async () => {
    requests += 1;
    log("quit-requested", { count: requests });
    if (requests === 2) {
      log("quitting", {});
      await q.invoke("quit_app");
    }
  });
  log("call", { name: "arm_quit_guard", ...(await call("arm_quit_guard")) });
  // Once the close request has become the event, the window has done all it does with it.
  await call("plugin:window|close");
  await until(() => requests >= 1);
  log("still-open", { visible: (await call("plugin:window|is_visible")).ok });
  await call("plugin:window|close");
}

q.listen("test://view-done", (e) => { log("view", e.payload); window.viewsDone = true; });
main().catch((e) => log("failed", { error: String(e) }));
