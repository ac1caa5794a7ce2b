// A hand-run page benchmark's program on a generated profile. A round cut short
// by the program stopping runs again in a new session on the same profile, a
// few times at most, so one stop on a loaded machine does not lose every
// figure; a stop under a burst of page calls is bridge-burst.e2e.ts's to catch.
import { execFileSync } from "node:child_process";
import path from "node:path";
import { LodraSession, Profile, lodraBinary } from "./lodra";
import { Screen } from "./screens";

const writer = path.join(path.dirname(lodraBinary), "lodra_write_profile");
const MOST_RESTARTS = 10;

export class BenchSession {
  private restarts = 0;

  private constructor(
    readonly profile: Profile,
    private session: LodraSession,
  ) {}

  /** Writes a generated profile (with the writer's `args`) and opens it past the picker and onboarding. */
  static async open(args: string[] = []): Promise<BenchSession> {
    const profile = new Profile();
    execFileSync(writer, [profile.appDataDir, ...args]);
    return new BenchSession(profile, await BenchSession.start(profile));
  }

  private static async start(profile: Profile): Promise<LodraSession> {
    const app = await LodraSession.start(profile);
    await app.waitForBridge();
    await app.invoke("mark_picker_passed");
    await app.invoke("complete_onboarding");
    return app;
  }

  get app(): LodraSession {
    return this.session;
  }

  get screen(): Screen {
    return new Screen(this.session);
  }

  /** Runs one round; when the program stops during it, starts it again and runs the round again. */
  async round<T>(measure: (app: LodraSession, screen: Screen) => Promise<T>): Promise<T> {
    for (;;) {
      try {
        return await measure(this.session, this.screen);
      } catch (error) {
        if (++this.restarts > MOST_RESTARTS) throw error;
        console.log(`a round was cut short (${String(error).slice(0, 80)}); again in a new session`);
        await this.session.stop({ keepProfile: true });
        this.session = await BenchSession.start(this.profile);
      }
    }
  }

  async stop(): Promise<void> {
    await this.session.stop();
  }
}
