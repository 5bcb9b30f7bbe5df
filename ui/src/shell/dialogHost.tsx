// The dialog host: the root's dialogs, each open under a name and shown in the
// order opened. Opening a name that is open replaces that dialog.
import { For, createSignal, type JSX } from "solid-js";

type Entry = { name: string; render: () => JSX.Element };

export function createDialogHost() {
  const [list, setList] = createSignal<Entry[]>([]);
  const host = {
    open(name: string, render: () => JSX.Element): void {
      const entry = { name, render };
      setList((l) => (l.some((e) => e.name === name) ? l.map((e) => (e.name === name ? entry : e)) : [...l, entry]));
    },
    close(name: string): void {
      setList((l) => l.filter((e) => e.name !== name));
    },
    isOpen(name: string): boolean {
      return list().some((e) => e.name === name);
    },
    /** Renders the open dialogs. */
    View(): JSX.Element {
      return <For each={list()}>{(e) => e.render()}</For>;
    },
  };
  return host;
}

export type DialogHost = ReturnType<typeof createDialogHost>;
