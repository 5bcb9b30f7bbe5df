// The probe badge: a warning mark in a reserved place, shown while its condition holds.
export function ProbeBadge(props: { absent: boolean; title?: string }) {
  return (
    <span class="probe-badge" classList={{ absent: props.absent }} title={props.absent ? (props.title ?? "No probe connected on this port") : undefined}>
      {props.absent ? "⚠" : ""}
    </span>
  );
}
