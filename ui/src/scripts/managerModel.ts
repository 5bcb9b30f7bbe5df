// The script manager's operations. The server changes the library; this sends
// the requests and shows their results, and selects what they touched.
import { batch } from "solid-js";
import { copyName, deleteQuestion, isJsFile, overwriteQuestion, type CatalogueRow } from "./catalogue";
import { ManagerSelection } from "./managerSelection";
import type { NewScript, OpResult } from "./managerTypes";
import type { ScriptOp } from "../protocol/controlMessages";

export class ManagerModel extends ManagerSelection {
  /** Runs one operation: busy label, then the error, the failures, or `ok` with the result. */
  private async run(label: string, msg: ScriptOp, ok: (r: OpResult) => void, always = false): Promise<boolean> {
    batch(() => {
      this.busy[1](label);
      this.error[1](null);
      this.message[1](null);
    });
    const r = await this.deps.scriptOperation(msg);
    this.busy[1](null);
    this.cache.clear();
    void this.fetchUsage();
    const failed = r.failed;
    const problem = r.error || (failed.length > 0 ? failed.join("\n") : "");
    if (problem) this.error[1](problem);
    if (!problem || always) ok(r);
    return !problem;
  }

  private appliedInstall(r: OpResult, verb: string): void {
    const affected = r.affected;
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
    const skipped = r.skipped_modified;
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
  private async runRaw(label: string, msg: ScriptOp): Promise<OpResult> {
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
            if (!r.error) this.message[1](`${r.affected.length} script(s) deleted`);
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
          const now = r.affected[0] ?? value;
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
          const copy = r.affected[0] ?? value;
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
      const ok = await this.run(`Importing ${f.name}…`, { type: "import_script", file_name: f.name, source }, (r) => affected.push(...r.affected));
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
          const file = r.affected[0];
          if (!file) return;
          this.select([file]);
          const name = this.library().find((s) => s.file_name === file)?.name || file;
          this.message[1](`${name} installed`);
        }),
    });
  }

  create(s: NewScript): Promise<boolean> {
    return this.run("Creating…", { type: "create_script", ...s }, (r) => {
      const file = r.affected[0] ?? s.file_name;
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
    await this.run(
      enabled ? "Granting file access…" : "Withdrawing file access…",
      { type: "set_script_file_access", file_name: row.fileName, enabled },
      () => {},
    );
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
