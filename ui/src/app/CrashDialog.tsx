// "Last session crashed": the server's crash report, to read, copy or dismiss.
import { Show, createSignal, onMount } from "solid-js";
import { DialogFrame } from "../kit/DialogFrame";
import { useEscape } from "../kit/useEscape";
import type { ControlConnection } from "../control/control";
import { crashIntro, crashKeptText } from "./crashTexts";

export function CrashDialog(props: { control: ControlConnection; onDone: () => void }) {
  const [text, setText] = createSignal("");
  const [copied, setCopied] = createSignal(false);
  const [sending, setSending] = createSignal(false);
  const [sent, setSent] = createSignal(false);
  const [sendError, setSendError] = createSignal<string | null>(null);
  const [fetchError, setFetchError] = createSignal<string | null>(null);
  let area: HTMLTextAreaElement | undefined;
  // Without a report address the server can only refuse: no send button, and where the record is.
  const canSend = () => props.control.crash().can_send_report;
  onMount(() => {
    void props.control.fetchReport().then((r) => {
      // Without a report there is nothing to copy or send: the buttons stay disabled.
      if ("error" in r) return setFetchError(r.error);
      setText(r.text);
      if (area) area.scrollTop = 0;
    });
  });
  const dismiss = () => {
    if (sending()) return;
    props.control.acknowledgeCrashes();
    props.onDone();
  };
  useEscape(dismiss);
  const send = async () => {
    setSending(true);
    setSendError(null);
    const error = await props.control.sendReport(text());
    setSending(false);
    if (error) return setSendError(error);
    setSent(true);
    props.control.acknowledgeCrashes();
  };
  return (
    <DialogFrame
      title="Last session crashed"
      onClose={dismiss}
      foot={
        <>
          <button class="ghost-btn" disabled={sending()} onClick={dismiss}>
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
          <Show when={canSend()}>
            <button class="ok-btn" disabled={text() === "" || sending() || sent()} onClick={() => void send()}>
              {sending() ? "Sending…" : "Send crash log to Morvane"}
            </button>
          </Show>
        </>
      }
    >
      <p>{crashIntro(canSend())}</p>
      <Show when={!canSend()}>
        <p class="hint">{crashKeptText(props.control.crash().log_dir)}</p>
      </Show>
      <textarea class="crash-log" ref={area} rows={12} readOnly value={text()} />
      <Show when={fetchError()}>
        <p class="hint-warn">{"The log could not be read: " + fetchError()}</p>
      </Show>
      <Show when={sendError()}>
        <p class="hint-warn">{"The log could not be sent: " + sendError()}</p>
      </Show>
      <Show when={sent()}>
        <p class="hint">Sent, thank you.</p>
      </Show>
    </DialogFrame>
  );
}
