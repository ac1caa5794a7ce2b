// Accounts: what the accounts add up to (one figure per currency), how the
// balances are split by type, and the table of accounts with each balance
// typed in place, its earmarks and its menu (edit, delete).
import { useQuery } from "@tanstack/react-query";
import { Link } from "@tanstack/react-router";
import { Plus } from "lucide-react";
import { useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { toast } from "sonner";
import { Card, QueryState } from "../../../components/Card";
import { ConfirmDialog } from "../../../components/ConfirmDialog";
import { EmptyState } from "../../../components/EmptyState";
import { PRIMARY_BUTTON, SECONDARY_BUTTON } from "../../../components/FormField";
import { Money, useMoney } from "../../../components/Money";
import { SurfaceHeading } from "../../../components/SurfaceHeading";
import { accountQueries, useDeleteAccount } from "../../../queries/accounts";
import { dashboardQueries } from "../../../queries/dashboard";
import type { Account } from "../../../records";
import { ACCOUNT_TYPES, labelKeyOf } from "../../choices";
import { AccountFormPanel } from "./AccountFormPanel";
import { AccountRow } from "./AccountRow";
import { allocationByType, tableGroups, totalsByCurrency, typeColour, type CurrencyTotal } from "./accountFigures";
import { ShareBar } from "./ShareBar";

const LINK = "text-label text-brand-ink underline-offset-2 hover:underline";

function ContributionLine({ total }: { total: CurrencyTotal }) {
  const { t } = useTranslation();
  const money = useMoney();
  const worth = useQuery(dashboardQueries.netWorth());
  if (total.totalCents <= 0 || !worth.data) return null;
  return (
    <p className="flex flex-wrap items-center gap-2 text-caption text-ink-dim">
      {t("accounts.contributesToNetWorth", { amount: money.text(total.totalCents, { currency: total.currency }), total: money.text(worth.data.total_cents) })}
      <Link to="/wealth/net-worth" className={LINK}>
        {t("accounts.viewDetails")}
      </Link>
    </p>
  );
}

function Figure({ label, cents, currency, withCode, large }: { label: string; cents: number; currency: string; withCode?: boolean; large?: boolean }) {
  return (
    <div className="flex flex-col gap-1">
      <span className="text-caption text-ink-dim">{label}</span>
      <Money cents={cents} currency={currency} withCode={withCode} className={large ? "text-stat text-ink" : "text-h2 text-ink"} />
    </div>
  );
}

function Totals({ accounts }: { accounts: readonly Account[] }) {
  const { t } = useTranslation();
  const totals = totalsByCurrency(accounts);
  if (totals.length === 1) {
    const [total] = totals;
    return (
      <Card>
        <div className="flex flex-wrap gap-x-10 gap-y-3">
          <Figure label={t("accounts.totalLabel")} cents={total.totalCents} currency={total.currency} large />
          {total.hasCard && (
            <>
              <Figure label={t("accounts.assetsTotalLabel")} cents={total.assetsCents} currency={total.currency} />
              <Figure label={t("accounts.debtTotalLabel")} cents={total.owedCents} currency={total.currency} />
            </>
          )}
        </div>
        <ContributionLine total={total} />
      </Card>
    );
  }
  return (
    <Card>
      <div className="flex flex-wrap gap-x-10 gap-y-3">
        {totals.map((total) => (
          <Figure key={total.currency} label={t("accounts.positionInCurrency", { currency: total.currency })} cents={total.totalCents} currency={total.currency} withCode large />
        ))}
      </div>
      <p className="text-caption text-ink-dim">{t("accounts.mixedCurrencyNote")}</p>
    </Card>
  );
}

/** One bar per currency: Canadian and US balances are never put in one whole. */
function Allocation({ accounts }: { accounts: readonly Account[] }) {
  const { t } = useTranslation();
  const currencies = [...new Set(accounts.map((account) => account.currency))].sort();
  const typeLabel = (type: string) => t(labelKeyOf(ACCOUNT_TYPES, type) ?? type);
  const byCurrency = currencies.map((currency) => ({ currency, shares: allocationByType(accounts.filter((account) => account.currency === currency)) }));
  return (
    <Card title={t("accounts.breakdown")}>
      {byCurrency.every(({ shares }) => shares.length === 0) && <p className="text-body text-ink-dim">{t("accounts.breakdownEmpty")}</p>}
      {byCurrency.map(({ currency, shares }) => {
        if (shares.length === 0) return null;
        return (
          <div key={currency} className="flex flex-col gap-2">
            {currencies.length > 1 && <h3 className="text-label text-ink-dim">{t("accounts.positionInCurrency", { currency })}</h3>}
            <ShareBar shares={shares} label={typeLabel} colour={typeColour} currency={currency} />
          </div>
        );
      })}
    </Card>
  );
}

function AccountsTable({ accounts, onEdit, onDelete }: { accounts: readonly Account[]; onEdit: (a: Account) => void; onDelete: (a: Account) => void }) {
  const { t } = useTranslation();
  const { assets, cards } = tableGroups(accounts);
  const row = (account: Account) => <AccountRow key={account.id} account={account} onEdit={onEdit} onDelete={onDelete} />;
  return (
    <Card>
      <table className="w-full border-collapse">
        <caption className="sr-only">{t("accounts.sectionAccounts")}</caption>
        <thead>
          <tr className="text-left text-caption text-ink-dim">
            <th scope="col" className="pb-2 font-normal">{t("accounts.colAccount")}</th>
            <th scope="col" className="pb-2 font-normal">{t("accounts.colUpdated")}</th>
            <th scope="col" className="pb-2 text-right font-normal">{t("accounts.colBalance")}</th>
            <th scope="col" className="pb-2 font-normal"><span className="sr-only">{t("accounts.colActions")}</span></th>
          </tr>
        </thead>
        <tbody>{assets.map(row)}</tbody>
        {cards.length > 0 && (
          <tbody>
            <tr className="border-t border-line">
              <th scope="rowgroup" colSpan={4} className="pt-4 pb-1 text-left text-label text-ink-dim">
                {t("accounts.sectionLiabilities")}
              </th>
            </tr>
            {cards.map(row)}
          </tbody>
        )}
      </table>
    </Card>
  );
}

export function AccountsScreen() {
  const { t } = useTranslation();
  const accounts = useQuery(accountQueries.accounts());
  const [adding, setAdding] = useState(false);
  const [editing, setEditing] = useState<Account | null>(null);
  const [deleting, setDeleting] = useState<Account | null>(null);
  const addButton = useRef<HTMLButtonElement>(null);
  const remove = useDeleteAccount({
    onSuccess: () => {
      toast.success(t("toast.deleteSuccess"));
      setDeleting(null);
    },
    // A refusal of the core (an account that projects still earmark) says why in its own words.
    onError: (error) => toast.error(error.type === "validation" ? error.message : t("toast.deleteFailed")),
  });

  const addAction = (
    <button ref={addButton} type="button" onClick={() => setAdding(true)} className={PRIMARY_BUTTON}>
      <Plus aria-hidden className="size-4" />
      {t("accounts.addAccount")}
    </button>
  );

  return (
    <div className="flex flex-col gap-section-gap">
      <header className="flex flex-wrap items-end justify-between gap-3">
        <div className="space-y-1">
          <SurfaceHeading>{t("nav.accounts")}</SurfaceHeading>
          <p className="text-body text-ink-dim">{t("accounts.subtitle")}</p>
        </div>
        <div className="flex flex-wrap gap-2">
          <Link to="/wealth/net-worth" className={SECONDARY_BUTTON}>
            {t("accounts.viewNetWorth")}
          </Link>
          {addAction}
        </div>
      </header>
      <QueryState
        query={accounts}
        lines={4}
        isEmpty={(list) => list.length === 0}
        empty={
          <Card>
            <EmptyState title={t("accounts.emptyTitle")} body={t("accounts.emptyDescription")} />
          </Card>
        }
      >
        {(list) => (
          <>
            <Totals accounts={list} />
            <p className="rounded-lg border border-line bg-card px-4 py-3 text-caption text-ink-dim">{t("accounts.manualBalanceNote")}</p>
            {list.length >= 2 && <Allocation accounts={list} />}
            <AccountsTable accounts={list} onEdit={setEditing} onDelete={setDeleting} />
          </>
        )}
      </QueryState>
      <AccountFormPanel open={adding} onClose={() => setAdding(false)} />
      <AccountFormPanel open={editing !== null} onClose={() => setEditing(null)} account={editing ?? undefined} />
      <ConfirmDialog
        open={deleting !== null}
        onOpenChange={(open) => !open && setDeleting(null)}
        title={t("accounts.deleteAccount")}
        description={`${t("accounts.confirmDelete", { name: deleting?.name ?? "" })} ${t("accounts.cannotBeUndone")}`}
        confirmLabel={t("accounts.deleteAccount_action")}
        busy={remove.isPending}
        onConfirm={() => deleting && remove.mutate(deleting.id)}
        returnFocusTo={() => addButton.current}
      />
    </div>
  );
}
