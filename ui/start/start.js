// A small start page until the real page is built: shows the window on its
// first frame and says whether the desktop program runs the server.
const q = window.__QUARVEL__;
requestAnimationFrame(() => q && q.invoke("plugin:window|show"));
const state = document.getElementById("state");
async function refresh() {
  if (!q) { state.textContent = "Outside the desktop program."; return; }
  try {
    const s = await q.invoke("server_state");
    const where = s.target ? `the server at ${s.target}` : `the local server on port ${s.localPort}`;
    const what = s.blocked === "port_taken" ? "Another program holds the port."
      : s.blocked === "frozen" ? "The server stopped answering."
      : s.owned ? "This program runs it." : "It is not run by this program.";
    state.textContent = `Using ${where}. ${what}`;
  } catch (e) {
    state.textContent = `The desktop program did not answer: ${e.message}`;
  }
}
refresh();
setInterval(refresh, 2000);
