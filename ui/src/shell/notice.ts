// The notice dialog's state: `showMessage` from anywhere, closing clears it.
import { createSignal } from "solid-js";

const [notice, setNotice] = createSignal<{ title: string; message: string } | null>(null);
export { notice, setNotice };

export function showMessage(title: string, message: string): void {
  setNotice({ title, message });
}
