// The dialogs the root needs: notice, confirmation, server down, version mismatch.
import { Show } from "solid-js";
import { ConfirmDialog as Confirmation } from "../kit/ConfirmDialog";
import { DialogFrame } from "../kit/DialogFrame";
import { PROTOCOL_VERSION, isRemote, serverTarget, useLocalServer, wsUrl } from "../link/target";
import { useEscape } from "../kit/useEscape";

export function NoticeDialog(props: { title: string; message: string; onClose: () => void }) {
  useEscape(() => props.onClose());
  return (
    <DialogFrame
      title={props.title}
      onClose={props.onClose}
      narrow
      foot={
        <button class="ok-btn" onClick={() => props.onClose()}>
          OK
        </button>
      }
    >
      <p style={{ "white-space": "pre-wrap" }}>{props.message}</p>
    </DialogFrame>
  );
}

/** The controls' confirmation with three answers: the second button is an answer of its own,
 * Escape and ✕ cancel. */
export function ConfirmDialog(props: {
  title: string;
  message: string;
  confirm: string;
  cancel: string;
  danger?: boolean;
  onAnswer: (a: "confirm" | "other" | "cancel") => void;
}) {
  return (
    <Confirmation
      title={props.title}
      message={<p style={{ "white-space": "pre-wrap" }}>{props.message}</p>}
      confirmLabel={props.confirm}
      cancelLabel={props.cancel}
      destructive={props.danger ?? false}
      onConfirm={() => props.onAnswer("confirm")}
      onCancel={() => props.onAnswer("other")}
      onDismiss={() => props.onAnswer("cancel")}
    />
  );
}

export function MismatchDialog(props: { theirs: number }) {
  return (
    <DialogFrame title="Server version mismatch" backdropClass="blurred">
      <p>
        {`This interface speaks protocol v${PROTOCOL_VERSION}, and the server at ${wsUrl(serverTarget())} speaks v${props.theirs}. One of the two needs updating; until then nothing it sends can be read.`}
      </p>
      <p>{`Install the matching version of Quarvel, or point Settings ▸ Server at one that speaks v${PROTOCOL_VERSION}.`}</p>
    </DialogFrame>
  );
}

/** What the server-down dialog offers in every case: the settings (to choose another server or port)
 * and trying again now. */
export type ServerDownWays = { onSettings: () => void; onRetry: () => void; retrying: boolean };

export function ServerDownDialog(props: { blocked: string; onChangePort: () => void } & ServerDownWays) {
  const t = serverTarget();
  const portPara = " Give the server a port of its own, and it starts on the new one.";
  const foot = (
    <>
      <button class="ghost-btn" onClick={() => props.onSettings()}>
        Settings…
      </button>
      <button class="ghost-btn server-retry" disabled={props.retrying} onClick={() => props.onRetry()}>
        {props.retrying ? "Trying again…" : "Retry"}
      </button>
      <Show when={isRemote(t)}>
        <button class="ok-btn" onClick={() => void useLocalServer()}>
          Use the server on this computer
        </button>
      </Show>
      <Show when={!isRemote(t) && props.blocked === "port_taken"}>
        <button class="ok-btn" onClick={() => props.onChangePort()}>
          Change the port
        </button>
      </Show>
    </>
  );
  return (
    <DialogFrame title="Server not connected" backdropClass="blurred server-down" foot={foot}>
      <p>{`The Quarvel server (quarvel-server) is not reachable at ${wsUrl(t)}. Capture and decoding are unavailable.`}</p>
      <Show
        when={isRemote(t)}
        fallback={
          <Show
            when={props.blocked}
            fallback={<p>It should start with Quarvel. If this does not go away, restart Quarvel. This window closes automatically once the server is up.</p>}
          >
            <Show
              when={props.blocked === "port_taken"}
              fallback={
                <p>{`The server on port ${t.port} stopped answering, and so did each of the three started after it: Quarvel stopped each one and has stopped trying. Their crash records are kept in the server's logs folder. Retry starts it once more; if it stops answering again, restart Quarvel.`}</p>
              }
            >
              <p>{`Port ${t.port} is already taken by another application on this computer, so the server cannot listen on it.`}</p>
              <p>{portPara}</p>
            </Show>
          </Show>
        }
      >
        <p>
          That server is on another machine, so nothing here can start it: check it is running, that it was started with <code>--listen 0.0.0.0:4911</code> (it
          answers its own computer only otherwise), and that no firewall stands between the two. This closes on its own as soon as the server answers.
        </p>
      </Show>
    </DialogFrame>
  );
}
