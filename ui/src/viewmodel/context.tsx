// The tab's workspace for the components inside it: views and panels read
// the stores through the view's connection, whose accessors are read-only.
import { createContext, useContext, type JSX } from "solid-js";
import type { WorkspaceView } from "./workspaceView";

const WorkspaceContext = createContext<WorkspaceView>();

export function WorkspaceProvider(props: { view: WorkspaceView; children: JSX.Element }) {
  return <WorkspaceContext.Provider value={props.view}>{props.children}</WorkspaceContext.Provider>;
}

/** The workspace of the tab a component sits in; outside a tab this is a programming error. */
export function useWorkspace(): WorkspaceView {
  const v = useContext(WorkspaceContext);
  if (!v) throw new Error("useWorkspace outside a workspace tab");
  return v;
}
