// The columns of the Raw and Packet Views that are alike, with their filter
// cells: "#" with the reset, start, end and duration with the time filters,
// the source, and the content.
import type { ListColumn } from "../kit/ListHead";
import { ContentFilter, ResetFilters, SourcesPick, TimeFilter, type F } from "./FilterCells";

export function spanColumns(f: F, stateMode: () => boolean, decoders: () => { instance_id: number; name: string }[]): ListColumn[] {
  return [
    { head: () => "#", filter: () => <ResetFilters f={f} /> },
    { head: () => (stateMode() ? "Start sample" : "Start time"), filter: () => <TimeFilter f={f} field="from" stateMode={stateMode()} /> },
    { head: () => (stateMode() ? "End sample" : "End time"), filter: () => <TimeFilter f={f} field="to" stateMode={stateMode()} /> },
    { head: () => "Duration", filter: () => <TimeFilter f={f} field="dur" stateMode={stateMode()} /> },
    { head: () => "Source", filter: () => <SourcesPick f={f} decoders={decoders()} /> },
  ];
}

export const contentColumn = (f: F): ListColumn => ({ head: () => "Content", filter: () => <ContentFilter f={f} /> });
