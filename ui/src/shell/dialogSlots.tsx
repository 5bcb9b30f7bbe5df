// Slots for the dialogs the frame opens but other folders build (settings,
// script manager): a folder registers its dialog under the slot's key; until
// then the slot says plainly that the dialog is not in this build.
import type { JSX } from "solid-js";
import { NoticeDialog } from "./dialogs";

export type DialogSlotKey = "settings" | "script-manager";
type Render = (props: { onClose: () => void; filter?: string }) => JSX.Element;

const TITLES: Record<DialogSlotKey, string> = { settings: "Settings", "script-manager": "Script manager" };
const filled = new Map<DialogSlotKey, Render>();

export function registerDialog(key: DialogSlotKey, render: Render): void {
  filled.set(key, render);
}

export function renderDialogSlot(key: DialogSlotKey, props: { onClose: () => void; filter?: string }): JSX.Element {
  const r = filled.get(key);
  return r ? r(props) : <Missing title={TITLES[key]} onClose={props.onClose} />;
}

function Missing(props: { title: string; onClose: () => void }) {
  return <NoticeDialog title={props.title} message={`The ${props.title.toLowerCase()} is not part of this build of the page.`} onClose={props.onClose} />;
}
