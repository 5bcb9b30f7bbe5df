// The update dialog's steps: download, verify (the desktop program does),
// install, and what the page does with the answer.
import { createSignal } from "solid-js";
import type { AvailableUpdate } from "./manifest";
import type { DialogState } from "./texts";

export type UpdaterHost = {
  download(url: string, sha256: string): Promise<string>;
  apply(path: string): Promise<string>;
  restart(): Promise<void>;
  quit(): Promise<void>;
  /** Progress events of the running download; returns the unsubscribe. */
  onProgress(handler: (received: number, total: number) => void): () => void;
};

const message = (e: unknown): string => (e instanceof Error ? e.message : typeof e === "string" ? e : String(e));

export function createUpdateFlow(update: AvailableUpdate, host: UpdaterHost) {
  const [state, setState] = createSignal<DialogState>("idle");
  const [received, setReceived] = createSignal(0);
  const [total, setTotal] = createSignal(0);
  const [error, setError] = createSignal("");
  let path: string | null = null;
  const off = host.onProgress((r, t) => {
    if (state() !== "downloading") return;
    setReceived(r);
    setTotal(t);
  });

  const download = async () => {
    if (!update.url || !update.sha256 || state() === "downloading" || state() === "installing") return;
    setState("downloading");
    setError("");
    setReceived(0);
    setTotal(0);
    try {
      path = await host.download(update.url, update.sha256);
      setState("ready");
    } catch (e) {
      setError(message(e));
      setState("failed");
    }
  };

  const install = async () => {
    if (state() !== "ready" || path === null) return;
    setState("installing");
    try {
      const action = await host.apply(path);
      if (action === "restart") await host.restart();
      else await host.quit();
    } catch (e) {
      setError(message(e));
      setState("failed");
    }
  };

  return {
    state,
    received,
    total,
    error,
    download,
    install,
    /** Closing is refused while bytes move or files are replaced. */
    busy: () => state() === "downloading" || state() === "installing",
    dispose: off,
  };
}

export type UpdateFlow = ReturnType<typeof createUpdateFlow>;
