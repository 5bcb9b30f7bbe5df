// The add-script dialog's rules: what each mode lists and says, and the walk
// through a script's form pages to add it or to change a running instance.
import { batch, createSignal } from "solid-js";
import type { GuiPage } from "../session/scriptRequests";
import { byName, type CapKey, type LibraryScript } from "./installed";
import { initialState, mergeState, valuesToSend, withPreset, type FormState, type GuiItem, type GuiValue } from "./guiFormModel";

export type ScriptMode = "decoder" | "pattern" | "builder";

type ModeTexts = { cap: CapKey; title: string; search: string; noun: string; none: string };

export const MODES: Record<ScriptMode, ModeTexts> = {
  decoder: { cap: "decode", title: "Add new protocol", search: "Search protocols…", noun: "protocol", none: "No matching protocol" },
  pattern: {
    cap: "pattern",
    title: "Add pattern generator script",
    search: "Search pattern scripts…",
    noun: "pattern script",
    none: "No script provides on_pattern_generate",
  },
  builder: {
    cap: "builder",
    title: "Add signal builder script",
    search: "Search builder scripts…",
    noun: "builder script",
    none: "No script provides on_build_signals",
  },
};

/** The installed scripts a mode offers, matching the search in any case, by name. */
export function listedScripts(all: LibraryScript[], mode: ScriptMode, search: string): LibraryScript[] {
  const q = search.toLowerCase();
  return all.filter((s) => s.capabilities[MODES[mode].cap] && s.name.toLowerCase().includes(q)).sort(byName);
}

export function emptyListText(installed: number, syncing: boolean, mode: ScriptMode): string {
  if (installed === 0) return syncing ? "No scripts installed yet, downloading…" : "No scripts installed yet";
  return MODES[mode].none;
}

export type SyncStatus = { status: string; downloaded: number; updated: number; skipped: number; failed: number };

/** The list view's foot line about the library sync; empty while nothing was asked. */
export function syncLine(s: SyncStatus): string {
  if (s.status === "started") return "Checking online library…";
  if (s.status === "offline") return "Offline, showing installed scripts";
  if (s.status !== "done") return "";
  const parts = [
    [s.downloaded, "new"],
    [s.updated, "updated"],
    [s.failed, "failed"],
  ]
    .filter(([n]) => (n as number) > 0)
    .map(([n, w]) => `${n} ${w}`);
  return parts.length ? "Sync done: " + parts.join(", ") : "Library up to date";
}

export const firstLine = (t: string): string => t.split("\n")[0];

export type AddResult = { error: string | null; instanceName: string };

/** What the walk needs of the tab's connection, for one mode. */
export type FormRequests = {
  online: () => boolean;
  gui: (fileName: string, page: number, values: GuiValue[]) => Promise<GuiPage>;
  config: () => Promise<GuiPage>;
  add: (fileName: string, values: GuiValue[]) => Promise<AddResult>;
  update: (values: GuiValue[]) => Promise<AddResult>;
  log: (line: string) => void;
};

/**
 * One script's form: its pages as the server evaluated them, what the user
 * entered, the error line and whether a request runs. `editing` holds when
 * it changes a running instance.
 */
export class FormWalk {
  readonly items = createSignal<GuiItem[]>([]);
  readonly page = createSignal(0);
  readonly nPages = createSignal(1);
  readonly state = createSignal<FormState>({ values: {}, eng: {} });
  readonly error = createSignal<string | null>(null);
  readonly busy = createSignal(false);

  constructor(
    private readonly req: FormRequests,
    readonly fileName: string,
    readonly editing: boolean,
    private readonly preset: GuiValue[] = [],
  ) {}

  /** The values the form sends now, with the preset's extra ones. */
  values(): GuiValue[] {
    return withPreset(valuesToSend(this.items[0](), this.state[0]()), this.preset);
  }

  isLastPage(): boolean {
    return this.page[0]() >= this.nPages[0]() - 1;
  }

  /** Evaluates page `p` with what is entered; true when the script accepted it. */
  evaluate(p: number): Promise<boolean> {
    const step = async () => {
      if (!this.req.online()) return this.fail("Server offline, cannot run the script");
      this.busy[1](true);
      const r = await this.req.gui(this.fileName, p, this.values());
      this.busy[1](false);
      for (const line of r.logs) this.req.log(`[script ${this.fileName}] ${line}`);
      if (r.error && r.items.length === 0) return this.fail(firstLine(r.error));
      const items = r.items;
      batch(() => {
        this.items[1](items);
        this.state[1](mergeState(this.state[0](), items));
        this.page[1](r.page);
        this.nPages[1](Math.max(1, r.n_pages));
        this.error[1](r.error ? firstLine(r.error) : null);
      });
      return !r.error;
    };
    return step();
  }

  /** Starts over on page 0 with nothing entered. */
  start(): Promise<boolean> {
    batch(() => {
      this.items[1]([]);
      this.state[1]({ values: {}, eng: {} });
      this.page[1](0);
      this.nPages[1](1);
      this.error[1](null);
    });
    return this.evaluate(0);
  }

  /** A running instance's stored form, from its first page. */
  async load(): Promise<boolean> {
    if (!this.req.online()) return this.fail("Server offline");
    this.busy[1](true);
    const r = await this.req.config();
    this.busy[1](false);
    if (r.error && r.items.length === 0) return this.fail(firstLine(r.error));
    const items = r.items;
    batch(() => {
      this.items[1](items);
      this.state[1](initialState(items));
      this.page[1](0);
      this.nPages[1](Math.max(1, r.n_pages));
      this.error[1](r.error ? firstLine(r.error) : null);
    });
    return !r.error;
  }

  /** One page back; false on the first page (the dialog then leaves the form). */
  back(): boolean {
    this.error[1](null);
    if (this.page[0]() === 0) return false;
    this.page[1](this.page[0]() - 1);
    return true;
  }

  /** Sends the values to add or update; the values sent on success, else null with the error shown whole. */
  finish(): Promise<GuiValue[] | null> {
    const values = this.values();
    const step = async () => {
      if (!this.req.online()) return this.fail("Server offline, cannot run the script");
      this.busy[1](true);
      const r = this.editing ? await this.req.update(values) : await this.req.add(this.fileName, values);
      this.busy[1](false);
      if (r.error) return this.fail(r.error);
      this.error[1](null);
      return true;
    };
    return step().then((ok) => (ok ? values : null));
  }

  /** Whether an error shows and nothing runs: the moment a granted file access retries the last step. */
  waitingAfterError(): boolean {
    return !this.busy[0]() && this.error[0]() !== null;
  }

  private fail(text: string): false {
    this.busy[1](false);
    this.error[1](text);
    return false;
  }
}
