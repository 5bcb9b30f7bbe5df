// "Last session crashed": the server's crash report, to read, copy or dismiss.
import { createSignal, onMount } from "solid-js";
import { DialogFrame } from "./dialogs";
import { useEscape } from "./useEscape";
import type { ControlConnection } from "../server/control";

export function CrashDialog(props: { control: ControlConnection; onDone: () => void }) {
  const [text, setText] = createSignal("");
  const [copied, setCopied] = createSignal(false);
  let area: HTMLTextAreaElement | undefined;
  onMount(() => {
    void props.control.fetchReport().then((t) => {
      setText(t);
      if (area) area.scrollTop = 0;
    });
  });
  const dismiss = () => {
    props.control.acknowledgeCrashes();
    props.onDone();
  };
  useEscape(dismiss);
  return (
    <DialogFrame
      title="Last session crashed"
      onClose={dismiss}
      foot={
        <>
          <button class="ghost-btn" onClick={dismiss}>
            Dismiss
          </button>
          <button
            class="ghost-btn"
            disabled={text() === ""}
            onClick={() =>
              navigator.clipboard
                .writeText(text())
                .then(() => setCopied(true))
                .catch((e) => console.error("could not copy the crash log:", e))
            }
          >
            {copied() ? "Copied" : "Copy to clipboard"}
          </button>
        </>
      }
    >
      <p>
        Sending us the log below is what tells us it happened. It is anonymised and holds no information about you: no name, no folder, no
        capture and no script.
      </p>
      <textarea class="crash-log" ref={area} rows={12} readOnly value={text()} />
    </DialogFrame>
  );
}
