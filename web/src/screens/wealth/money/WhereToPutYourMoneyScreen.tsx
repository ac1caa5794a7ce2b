// Where to put your money: the financial-health plan in full. Until three
// months of spending are finished it only says how far along the history is;
// then the order of operations, the savings cushion and what the person is
// able to save, each panel with its own states, and the tax-free savings
// room when the profile allows working it out.
import { useQuery } from "@tanstack/react-query";
import { Link } from "@tanstack/react-router";
import { useTranslation } from "react-i18next";
import { Card, QueryState } from "../../../components/Card";
import { EmptyState } from "../../../components/EmptyState";
import { PRIMARY_BUTTON } from "../../../components/FormField";
import { Meter } from "../../../components/Meter";
import { Money } from "../../../components/Money";
import { SurfaceHeading } from "../../../components/SurfaceHeading";
import { financialHealthQueries } from "../../../queries/financialHealth";
import type { FinancialHealthDetail } from "../../../records";
import { CushionPanel } from "./CushionPanel";
import { MONTHS_NEEDED, monthsDone } from "./moneyPlan";
import { OrderOfOperations } from "./OrderOfOperations";
import { SavingsPanel } from "./SavingsPanel";

export function WhereToPutYourMoneyScreen() {
  const { t } = useTranslation();
  const detail = useQuery(financialHealthQueries.detail());
  return (
    <div className="flex flex-col gap-section-gap">
      <header className="space-y-1">
        <SurfaceHeading>{t("nav.whereToPutYourMoney")}</SurfaceHeading>
        <p className="text-caption text-ink-dim">{t("financialHealth.section.subtitle")}</p>
      </header>
      <QueryState query={detail} lines={6}>
        {(data) => (data.data_sufficient ? <Plan detail={data} /> : <NotEnoughHistory detail={data} />)}
      </QueryState>
    </div>
  );
}

function NotEnoughHistory({ detail }: { detail: FinancialHealthDetail }) {
  const { t } = useTranslation();
  const done = monthsDone(detail.figures.expense_month_count);
  return (
    <Card>
      <EmptyState
        title={t("financialHealth.empty.sectionTitle")}
        body={t("financialHealth.empty.body", { months: detail.figures.expense_month_count })}
        action={
          <Link to="/import" className={PRIMARY_BUTTON}>
            {t("financialHealth.empty.importCta")}
          </Link>
        }
      />
      <div className="mx-auto flex w-full max-w-sm flex-col gap-1.5">
        <Meter
          ratio={done / MONTHS_NEEDED}
          label={t("financialHealth.empty.progressLabel")}
          valueText={t("financialHealth.empty.progress", { done, total: MONTHS_NEEDED })}
        />
        <p className="text-center text-caption text-ink-dim">{t("financialHealth.empty.progress", { done, total: MONTHS_NEEDED })}</p>
      </div>
    </Card>
  );
}

function Plan({ detail }: { detail: FinancialHealthDetail }) {
  const { t } = useTranslation();
  return (
    <>
      <OrderOfOperations waterfall={detail.waterfall} />
      <div className="grid gap-grid-gap lg:grid-cols-2">
        <CushionPanel detail={detail} />
        <SavingsPanel detail={detail} />
      </div>
      <TfsaRoomPanel />
      <p className="text-caption text-ink-dim">{t("financialHealth.disclaimer")}</p>
    </>
  );
}

/** Shown only when the core works the room out; a null or failed reply hides it. */
function TfsaRoomPanel() {
  const { t } = useTranslation();
  const room = useQuery(financialHealthQueries.tfsaRoom());
  if (!room.data) return null;
  return (
    <Card title={t("profile.tfsaAccumulatedLimit")}>
      <Money cents={room.data.total_cents} className="text-h2 text-ink" />
      <p className="text-caption text-ink-dim">{t("profile.tfsaAccumulatedLimitCaption", { year: room.data.eligible_from_year })}</p>
      <p className="text-caption text-ink-dim">{t("profile.tfsaAccumulatedLimitNote")}</p>
    </Card>
  );
}
