// A child frame: no shim, and the handler refuses its messages.
const handler = window.webkit.messageHandlers.quarvel;
const report = (data) => parent.postMessage(data, location.origin);
(async () => {
  const shim = typeof window.__QUARVEL__;
  try {
    const r = await handler.postMessage({ token: "guess", cmd: "quit_app", args: {} });
    report({ shim, answer: r });
  } catch (e) {
    report({ shim, error: String(e && e.message ? e.message : e) });
  }
})();
