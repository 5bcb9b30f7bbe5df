// A view window: what it may do depends on its label.
const q = window.__QUARVEL__;
const as = new URLSearchParams(location.search).get("as");
const call = async (name, args) => {
  try {
    return { ok: await q.invoke(name, args) };
  } catch (e) {
    return { err: e.message };
  }
};
(async () => {
  const results = {
    label: q.label,
    emit: await call("plugin:event|emit", { event: "test://from-" + as, payload: null }),
    create: await call("plugin:webview|create_webview_window", { options: { label: "view-sub-" + as, url: "/__test__/view.html?as=sub", visible: false } }),
    serverState: await call("server_state"),
  };
  console.log("QVT " + JSON.stringify({ kind: "view-results", as, ...results }));
  // Windows of the program share local storage; the main page waits for this.
  localStorage.setItem("quarvel.test.done-" + as, "1");
  if (as === "view") {
    await call("plugin:event|emit", { event: "test://view-done", payload: results });
    results.close = await call("plugin:window|close");
  }
})();
