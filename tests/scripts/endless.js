// Never returns: the step limit and the abort flags must end it.
function on_decode_signals() { for (;;) {} }
