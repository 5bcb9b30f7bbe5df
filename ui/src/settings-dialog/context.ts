// What every section of the dialog is given.
import type { Accessor, JSX, Setter } from "solid-js";
import type { ControlConnection } from "../control/control";
import type { ServerTarget } from "../link/target";
import type { StagedCopies } from "./staged";

export type SectionContext = {
  s: StagedCopies;
  control: ControlConnection;
  target: ServerTarget;
  /** The "?" button of a setting that has a help panel. */
  help: (id: string) => JSX.Element;
  password: Accessor<string>;
  setPassword: (text: string) => void;
  libraryTyped: Accessor<string | null>;
  setLibraryTyped: Setter<string | null>;
  libraryError: Accessor<string>;
  server: ServerInfo;
};

export type ServerInfo = {
  owned: Accessor<boolean>;
  blocked: Accessor<string>;
  serverUp: Accessor<boolean | undefined>;
  /** While down: something answers at the address but refuses the page (its origin). */
  refusesPage: Accessor<boolean>;
  /** The server refused the connection for want of its connection secret. */
  refused: Accessor<boolean>;
  refresh: () => void;
};
