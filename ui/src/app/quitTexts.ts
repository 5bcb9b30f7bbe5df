// The texts of the quit dialog, from its rows and what is ticked.

export type QuitRow = { id: number; name: string; capturing: boolean; summary: string; openHere: boolean };

export function quitPlace(remote: boolean, url: string): string {
  return remote ? `the Quarvel server at ${url}` : "the Quarvel server on this computer, which Quarvel did not start";
}

export function quitIntro(rows: QuitRow[], place: string): string {
  if (rows.length === 0) return `Nothing is running on ${place}. It keeps running after this window closes.`;
  let s = rows.length === 1 ? "One workspace is open" : `${rows.length} workspaces are open`;
  s += ` on ${place}`;
  const headless = rows.filter((r) => !r.openHere).length;
  if (headless > 0 && headless < rows.length) s += headless === 1 ? ", one of them headless" : `, ${headless} of them headless`;
  return (
    s + ". It keeps running after this window closes, and so does everything on it. Tick what should go with the window; the rest stays, holding its device."
  );
}

export function quitWarning(rows: QuitRow[], ticked: ReadonlySet<number>, stopServer: boolean): string {
  const capturing = rows.filter((r) => r.capturing).length;
  if (stopServer) {
    let s = "The server stops";
    if (rows.length === 1) s += ": its workspace and the data in it are lost";
    else if (rows.length > 1) s += `: its ${rows.length} workspaces and the data in them are lost`;
    if (capturing > 0) s += ", running captures aborted";
    return s + ", its devices are released, and any other client on it is cut off.";
  }
  const on = rows.filter((r) => ticked.has(r.id));
  if (on.length > 0) {
    let s = on.length === 1 ? "That workspace loses its captured data" : `Those ${on.length} workspaces lose their captured data`;
    if (on.some((r) => r.capturing)) s += ", and their running capture is aborted";
    s += ".";
    const rest = rows.length - on.length;
    if (rest === 1) s += " The other one keeps running.";
    else if (rest > 1) s += ` The other ${rest} keep running.`;
    return s;
  }
  if (capturing === 0) return "";
  return `${capturing === 1 ? "A capture keeps running" : `${capturing} captures keep running`} after this window closes.`;
}

export function quitButton(rows: QuitRow[], ticked: ReadonlySet<number>, stopServer: boolean): string {
  if (stopServer) return "Stop the server and quit";
  const n = rows.filter((r) => ticked.has(r.id)).length;
  if (n === 0) return "Quit, leave it all running";
  if (n === rows.length) return "Close them all and quit";
  return `Close ${n} and quit`;
}
