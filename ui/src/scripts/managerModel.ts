// The script manager's state and operations. The server changes the library;
// this sends the requests, shows their results and keeps the selection.
import { batch, createMemo, createSignal, type Accessor } from "solid-js";
import { isObj } from "../protocol/check";
import { buildCatalogue, copyName, deleteQuestion, isJsFile, overwriteQuestion, readOnlineEntries, readUsage, type CatalogueRow, type StateFilter, type SyncInfo, type Usage } from "./catalogue";
import { readLibrary, type CapKey, type Caps, type LibraryScript } from "./installed";

export type OpResult = { error: string; affected: unknown[]; skipped_modified: unknown[]; failed: unknown[] };

/** What the manager needs of the control connection and the current tab. */
export type ManagerDeps = {
  scripts: Accessor<unknown[]>;
  onlineScripts: Accessor<unknown[]>;
  onlineError: Accessor<string>;
  scriptSync: Accessor<SyncInfo>;
  scriptOperation: (msg: Record<string, unknown>) => Promise<OpResult>;
  scriptDetails: (fileName: string | null, url: string | null) => Promise<{ details: unknown; error: string }>;
  scriptUsage: () => Promise<unknown[]>;
  askOnlineScripts: (refresh?: boolean) => void;
  syncScripts: () => void;
  /** The current tab's decoders, and how to relaunch one. */
  decoders: () => { instanceId: number; fileName: string }[];
  relaunchDecoder: (instanceId: number) => void;
  /** The editor to ask for: null for the server's choice. */
  editor: () => string | null;
};

export type Details = {
  fileName: string;
  path: string;
  url: string;
  name: string;
  version: string;
  author: string;
  description: string;
  helpUrl: string;
  releaseNotes: string;
  caps: Caps;
};

export type Sheet =
  | { kind: "confirm"; title: string; text: string; confirm: string; danger: boolean; run: () => void }
  | { kind: "prompt"; title: string; label: string; value: string; hint: string; confirm: string; run: (value: string) => void }
  | { kind: "new" };

export type NewScript = { file_name: string; name: string; author: string; author_url: string; description: string; capabilities: Caps };

const names = (list: unknown[]): string[] => list.map(String);
const text = (v: unknown): string => (typeof v === "string" ? v : "");

function readDetails(v: unknown): Details | null {
  if (!isObj(v)) return null;
  const caps = isObj(v.capabilities) ? v.capabilities : {};
  return {
    fileName: text(v.file_name),
    path: text(v.path),
    url: text(v.url),
    name: text(v.name),
    version: text(v.version),
    author: text(v.author),
    description: text(v.description),
    helpUrl: text(v.help_url),
    releaseNotes: text(v.release_notes),
    caps: Object.fromEntries(["decode", "demo", "builder", "trigger", "pattern", "builder_object"].map((k) => [k, caps[k] === true])) as Caps,
  };
}

export class ManagerModel {
  readonly search = createSignal("");
  readonly stateFilter = createSignal<StateFilter>("all");
  readonly ticked = createSignal<CapKey[]>([]);
  readonly selection = createSignal<string[]>([]);
  readonly focused = createSignal<string | null>(null);
  readonly details = createSignal<Details | null>(null);
  readonly detailsError = createSignal<string | null>(null);
  readonly loading = createSignal(false);
  readonly changingAccess = createSignal(false);
  readonly notesOpen = createSignal(true);
  readonly usage = createSignal<Usage[]>([]);
  readonly busy = createSignal<string | null>(null);
  readonly message = createSignal<string | null>(null);
  readonly error = createSignal<string | null>(null);
  readonly importMenu = createSignal(false);
  readonly dropping = createSignal(false);
  readonly sheet = createSignal<Sheet | null>(null);
  private cache = new Map<string, Details>();

  readonly library: Accessor<LibraryScript[]>;
  readonly rows: Accessor<CatalogueRow[]>;

  constructor(private readonly deps: ManagerDeps) {
    this.library = createMemo(() => readLibrary(deps.scripts()));
    this.rows = createMemo(() => buildCatalogue(this.library(), readOnlineEntries(deps.onlineScripts())));
  }

  /** Opening: the online list and the usage are asked for. */
  open(filter: StateFilter): void {
    this.stateFilter[1](filter);
    this.deps.askOnlineScripts(false);
    void this.fetchUsage();
  }

  async fetchUsage(): Promise<void> {
    this.usage[1](readUsage(await this.deps.scriptUsage()));
  }

  row(key: string | null): CatalogueRow | null {
    return key === null ? null : (this.rows().find((r) => r.key === key) ?? null);
  }

  selectedRows(): CatalogueRow[] {
    const sel = this.selection[0]();
    return this.rows().filter((r) => sel.includes(r.key));
  }

  /** Focuses a row and loads its details, from the cache when held. */
  focus(key: string | null): void {
    this.focused[1](key);
    this.detailsError[1](null);
    const r = this.row(key);
    if (!r) {
      this.details[1](null);
      return;
    }
    const held = this.cache.get(r.key);
    if (held) {
      this.details[1](held);
      this.loading[1](false);
      return;
    }
    this.details[1](null);
    this.loading[1](true);
    void this.deps.scriptDetails(r.fileName, r.fileName ? null : r.url).then((a) => {
      if (this.focused[0]() !== r.key) return;
      this.loading[1](false);
      const d = readDetails(a.details);
      if (d) {
        this.cache.set(r.key, d);
        this.details[1](d);
      } else this.detailsError[1](a.error || "no details");
    });
  }

  /** Selects the given keys and focuses the first (nothing when empty). */
  select(keys: string[]): void {
    batch(() => {
      this.selection[1](keys);
      this.focus(keys[0] ?? null);
    });
  }

  /** Runs one operation: busy label, then the error, the failures, or `ok` with the result. */
  private async run(label: string, msg: Record<string, unknown>, ok: (r: OpResult) => void, always = false): Promise<boolean> {
    batch(() => {
      this.busy[1](label);
      this.error[1](null);
      this.message[1](null);
    });
    const r = await this.deps.scriptOperation(msg);
    this.busy[1](null);
    this.cache.clear();
    void this.fetchUsage();
    const failed = names(r.failed);
    const problem = r.error || (failed.length > 0 ? failed.join("\n") : "");
    if (problem) this.error[1](problem);
    if (!problem || always) ok(r);
    return !problem;
  }

  private appliedInstall(r: OpResult, verb: string): void {
    const affected = names(r.affected);
    this.select(affected);
    const set = new Set(affected);
    const relaunch = this.deps.decoders().filter((d) => set.has(d.fileName));
    for (const d of relaunch) this.deps.relaunchDecoder(d.instanceId);
    const tail = relaunch.length > 0 ? `, ${relaunch.length} decoder(s) relaunched` : "";
    if (!this.error[0]()) this.message[1](`${affected.length} script(s) ${verb}${tail}`);
  }

  /** Install (rows without file) or update (installed rows): edited scripts are only overwritten after a question. */
  async install(rows: CatalogueRow[], update: boolean): Promise<void> {
    const urls = rows.map((r) => r.url).filter((u) => u !== "");
    const label = update ? "Updating…" : "Installing…";
    const verb = update ? "updated" : "installed";
    const r = await this.runRaw(label, { type: "install_scripts", urls, overwrite_modified: false });
    const skipped = names(r.skipped_modified);
    if (skipped.length > 0) {
      this.sheet[1]({
        kind: "confirm",
        title: "Overwrite your changes?",
        text: overwriteQuestion(skipped),
        confirm: "Overwrite",
        danger: true,
        run: () => void this.run(label, { type: "install_scripts", urls, overwrite_modified: true }, (again) => this.appliedInstall(again, verb), true),
      });
      return;
    }
    if (!this.error[0]()) this.appliedInstall(r, verb);
  }

  /** An operation whose result the caller reads itself; the error or failures show. */
  private async runRaw(label: string, msg: Record<string, unknown>): Promise<OpResult> {
    let result: OpResult = { error: "", affected: [], skipped_modified: [], failed: [] };
    await this.run(label, msg, (r) => (result = r), true);
    return result;
  }

  askDelete(rows: CatalogueRow[]): void {
    const files = rows.map((r) => r.fileName!).filter(Boolean);
    const fromOnline = rows.filter((r) => r.url !== "").map((r) => r.url);
    this.sheet[1]({
      kind: "confirm",
      title: "Delete scripts",
      text: deleteQuestion(files, this.usage[0]()),
      confirm: "Delete",
      danger: true,
      run: () =>
        void this.run(
          "Deleting…",
          { type: "delete_scripts", file_names: files },
          (r) => {
            this.select(fromOnline);
            if (!r.error) this.message[1](`${names(r.affected).length} script(s) deleted`);
          },
          true,
        ),
    });
  }

  askRename(row: CatalogueRow): void {
    const file = row.fileName!;
    this.sheet[1]({
      kind: "prompt",
      title: "Rename " + file,
      label: "New file name",
      value: file,
      hint: "⚠️ Saved .quarv files refer to their decoders by file name: they will no longer find this script.",
      confirm: "Rename",
      run: (value) =>
        void this.run("Renaming…", { type: "rename_script", file_name: file, new_file_name: value }, (r) => {
          const now = names(r.affected)[0] ?? value;
          this.select([now]);
          this.message[1]("Renamed to " + now);
        }),
    });
  }

  askCopy(row: CatalogueRow): void {
    const file = row.fileName!;
    this.sheet[1]({
      kind: "prompt",
      title: "Edit a copy of " + row.name,
      label: "New file name",
      value: copyName(file),
      hint: "The copy is yours: no update will ever overwrite it. Remember to change its <NAME> tag so the online library does not match it.",
      confirm: "Create and edit",
      run: (value) =>
        void this.run("Copying…", { type: "duplicate_script", file_name: file, new_file_name: value }, (r) => {
          const copy = names(r.affected)[0] ?? value;
          this.select([copy]);
          void this.openInEditor(copy);
        }),
    });
  }

  openInEditor(fileName: string): Promise<boolean> {
    return this.run("Opening editor…", { type: "open_script_in_editor", file_name: fileName, editor: this.deps.editor() }, () =>
      this.message[1](`${fileName} opened in the editor`),
    );
  }

  /** Imports the chosen or dropped files; only .js ones count, and the first failure stops. */
  async importFiles(files: { name: string; text: () => Promise<string> }[]): Promise<void> {
    const scripts = files.filter((f) => isJsFile(f.name));
    if (scripts.length === 0) {
      this.error[1]("Only .js files can be imported");
      this.message[1](null);
      return;
    }
    const affected: string[] = [];
    for (const f of scripts) {
      const source = await f.text();
      const ok = await this.run(`Importing ${f.name}…`, { type: "import_script", file_name: f.name, source }, (r) => affected.push(...names(r.affected)));
      if (!ok) return;
    }
    this.select(affected);
    this.message[1](`${affected.length} script(s) imported`);
  }

  askImportUrl(): void {
    this.sheet[1]({
      kind: "prompt",
      title: "Import a script from a URL",
      label: "URL",
      value: "",
      hint: "The raw file, not the page showing it: a GitHub blob page is HTML, not JavaScript.",
      confirm: "Download",
      run: (url) =>
        void this.run("Downloading…", { type: "import_script_url", url }, (r) => {
          const file = names(r.affected)[0];
          if (!file) return;
          this.select([file]);
          const name = this.library().find((s) => s.fileName === file)?.name || file;
          this.message[1](`${name} installed`);
        }),
    });
  }

  create(s: NewScript): Promise<boolean> {
    return this.run("Creating…", { type: "create_script", ...s }, (r) => {
      const file = names(r.affected)[0] ?? s.file_name;
      this.select([file]);
      void this.openInEditor(file);
    });
  }

  /** Granting direct file access is asked first; withdrawing it is not. */
  askFileAccess(row: CatalogueRow, enabled: boolean): void {
    if (!enabled) {
      void this.setFileAccess(row, false);
      return;
    }
    this.sheet[1]({
      kind: "confirm",
      title: "Allow direct file access?",
      text: `${row.name} will be able to open any file on this computer, not only the ones chosen in its own configuration.\n\nAllow it only for a script you trust.`,
      confirm: "Allow",
      danger: true,
      run: () => void this.setFileAccess(row, true),
    });
  }

  /** Grants or withdraws direct file access; on a failure the box goes back. */
  async setFileAccess(row: CatalogueRow, enabled: boolean): Promise<void> {
    this.changingAccess[1](true);
    await this.run(enabled ? "Granting file access…" : "Withdrawing file access…", { type: "set_script_file_access", file_name: row.fileName, enabled }, () => {});
    this.changingAccess[1](false);
  }

  syncAll(): void {
    this.cache.clear();
    this.message[1](null);
    this.error[1](null);
    this.deps.syncScripts();
  }

  /** Confirms the open sheet: it closes first, then its action runs. */
  confirmSheet(value?: string): void {
    const s = this.sheet[0]();
    this.sheet[1](null);
    if (s?.kind === "confirm") s.run();
    else if (s?.kind === "prompt") s.run((value ?? "").trim());
  }
}
