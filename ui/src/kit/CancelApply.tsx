// An editing dialog's Cancel and Apply: Apply hands the edit over, then closes.
export function CancelApply(props: { onApply: () => void; onClose: () => void }) {
  return (
    <>
      <button class="ghost-btn" onClick={() => props.onClose()}>
        Cancel
      </button>
      <button
        class="ok-btn"
        onClick={() => {
          props.onApply();
          props.onClose();
        }}
      >
        Apply
      </button>
    </>
  );
}
