// The workspace file, its load and save jobs, and the CSV export.
import { createSignal, type Accessor } from "solid-js";
import type { ServerMsg } from "../protocol/decodeServer";
import type { FileStateMsg } from "../protocol/wire.gen";

export type FileInfo = Omit<FileStateMsg, "type">;

export type IoJob = { op: string; done: number; total: number; path: string | null };
export type ExportJob = { phase: string; done: number; total: number; path: string; error: string | null };

export class FilesStore {
  private readonly file = createSignal<FileInfo>({ path: null, dirty: false, legacy: false });
  private readonly ioSig = createSignal<IoJob | null>(null);
  private readonly exportSig = createSignal<ExportJob | null>(null);
  readonly fileState: Accessor<FileInfo> = this.file[0];
  readonly io: Accessor<IoJob | null> = this.ioSig[0];
  readonly exportState: Accessor<ExportJob | null> = this.exportSig[0];
  private pendingIo: ((error: string | null) => void) | null = null;
  private pendingOverlayApply: ((error: string | null) => void) | null = null;
  /** A job's failure, for the tab's notice. */
  onIoError?: (op: string, message: string) => void;

  loading(path: string): void {
    this.ioSig[1]({ op: "load", done: 0, total: 1, path });
  }

  /** A save waits for its job's end; a second save cancels the first. */
  saving(path: string, open: boolean): Promise<string | null> {
    this.pendingIo?.("cancelled");
    this.pendingIo = null;
    this.ioSig[1]({ op: "save", done: 0, total: 1, path });
    if (!open) {
      this.ioSig[1](null);
      return Promise.resolve("server offline");
    }
    return new Promise((resolve) => (this.pendingIo = resolve));
  }

  applyingOverlay(open: boolean): Promise<string | null> {
    this.pendingOverlayApply?.("cancelled");
    this.pendingOverlayApply = null;
    if (!open) return Promise.resolve("server offline");
    return new Promise((resolve) => (this.pendingOverlayApply = resolve));
  }

  exporting(path: string): void {
    this.exportSig[1]({ phase: "running", done: 0, total: 100, path, error: null });
  }

  dismissExport(): void {
    this.exportSig[1](null);
  }

  apply(m: ServerMsg): void {
    switch (m.type) {
      case "file_state":
        this.file[1]({ path: m.path, dirty: m.dirty, legacy: m.legacy });
        break;
      case "io_progress":
        if (m.op === "export") {
          const e = this.exportSig[0]();
          if (e && e.phase === "running") this.exportSig[1]({ ...e, done: m.done, total: m.total });
        } else this.ioSig[1]({ op: m.op, done: m.done, total: m.total, path: this.ioSig[0]()?.path ?? null });
        break;
      case "io_done":
        this.done(m.op, m.error, m.path);
        break;
    }
  }

  private done(op: string, err: string | null, path: string): void {
    if (op === "export") {
      const e = this.exportSig[0]();
      this.exportSig[1]({
        phase: err ? "error" : "done",
        done: err ? (e?.done ?? 0) : 100,
        total: e?.total ?? 100,
        path: path || (e?.path ?? ""),
        error: err,
      });
      return;
    }
    if (op === "overlay" && this.pendingOverlayApply) {
      this.pendingOverlayApply(err);
      this.pendingOverlayApply = null;
    }
    this.ioSig[1](null);
    if (this.pendingIo) {
      this.pendingIo(err);
      this.pendingIo = null;
    }
    if (err) this.onIoError?.(op, err);
  }
}
