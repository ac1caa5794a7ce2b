// A program signed in through the loopback sign-in service: the test holds
// the sign-in port (support/sign_in_port.ts), the "browser" follows the
// sign-in page with curl onto the program's listener, and the program lands
// on the account's cloud profile, off the picker. `end` stops the program,
// the fake and then frees the port, in that order.
import { installBrowser } from "./browser";
import { FakeSignIn } from "./fake_sign_in";
import { LodraSession, Profile, waitFor } from "./lodra";
import { holdSignInPort } from "./sign_in_port";

export interface SignedIn {
  app: LodraSession;
  signIn: FakeSignIn;
  end: () => Promise<void>;
}

/** Starts the program on `profile` (its other addresses already set) and signs in. */
export async function startSignedIn(profile: Profile): Promise<SignedIn> {
  const releasePort = await holdSignInPort();
  let signIn: FakeSignIn | undefined;
  let app: LodraSession | undefined;
  const end = async () => {
    await app?.stop();
    await signIn?.close();
    releasePort();
  };
  try {
    signIn = await FakeSignIn.start();
    profile.env.LODRA_E2E_SIGN_IN_URL = signIn.url;
    profile.env.LODRA_E2E_SIGN_IN_CLIENT_ID = FakeSignIn.clientId;
    installBrowser(profile, 'exec curl -sL -o /dev/null "$1"\n');
    app = await LodraSession.start(profile);
    const started = await app.invoke("start_login", { intent: { kind: "Login" }, entry: "SignIn" });
    if (!started.ok) throw new Error(`start_login failed: ${JSON.stringify(started.error)}`);
    const session = app;
    await waitFor(
      "the cloud profile",
      async () => {
        const active = await session.invoke("get_active_profile");
        return active.ok && (active.value as { kind: string }).kind === "cloud-linked";
      },
    );
    await waitFor("the page off the picker", async () => new URL(await session.driver.getCurrentUrl()).pathname !== "/picker");
    return { app, signIn, end };
  } catch (error) {
    await end();
    throw error;
  }
}
