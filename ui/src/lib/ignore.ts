// Store actions show their own failures as notices and then reject, so a dialog can stay open.
// Where nothing else depends on the outcome, swallowing the rejection here keeps it from
// surfacing as an unhandled rejection.
export function ignoreFailure(promise: Promise<unknown>): void {
  promise.catch(() => undefined);
}
