// Screens show no error messages: a failed command leaves the screen as it was.
// Swallowing the rejection here keeps it from surfacing as an unhandled rejection.
export function ignoreFailure(promise: Promise<unknown>): void {
  promise.catch(() => undefined);
}
