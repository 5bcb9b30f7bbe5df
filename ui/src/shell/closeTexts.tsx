// The questions of the close flow.
import type { Prompt } from "../kit/prompt";

export function joinedPrompt(name: string, capturing: boolean): Prompt<"server" | "leave"> {
  return {
    title: "Close it on the server too?",
    message: (
      <>
        <p>{`“${name}” was already running on the Quarvel server when this window attached to it. Closing the tab only detaches: its data, its decoders and its device stay held until it is closed on the server as well.`}</p>
        <p>
          {"Left running, it comes back under "}
          <i>File ▸ Open headless workspace</i>
          {". Closed on the server, its captured data is lost" + (capturing ? " and the running capture is aborted" : "") + "."}
        </p>
      </>
    ) as Element,
    other: { label: "Close it on the server", value: "server" },
    confirm: { label: "Leave it running", value: "leave" },
  };
}

export function unsavedPrompt(name: string): Prompt<"discard" | "save"> {
  return {
    title: "Unsaved changes",
    message: <p>{`“${name}” has changes that are not saved. Closing it loses them.`}</p>,
    other: { label: "Close without saving", value: "discard" },
    confirm: { label: "Save", value: "save" },
  };
}
