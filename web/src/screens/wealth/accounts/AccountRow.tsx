// One row of the accounts table: name, institution · type · currency, what
// projects have earmarked of it (with a toggle for the detail), how long ago
// the balance was updated, the balance typed in place, and the menu.
import { useQuery } from "@tanstack/react-query";
import { ChevronDown, ChevronRight } from "lucide-react";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { toast } from "sonner";
import { InfoTip } from "../../../components/InfoTip";
import { InlineAmountEdit } from "../../../components/InlineEdit";
import { Money, useMoney } from "../../../components/Money";
import { accountQueries, useUpdateAccountBalance } from "../../../queries/accounts";
import type { Account, AccountEarmarkBreakdown } from "../../../records";
import { ACCOUNT_TYPES, labelKeyOf } from "../../choices";
import { balanceToStore, shownBalance } from "./accountFigures";
import { RowMenu } from "./RowMenu";
import { formatShare } from "./ShareBar";
import { UpdatedAge } from "./UpdatedAge";

function EarmarkDetail({ account, breakdown }: { account: Account; breakdown: AccountEarmarkBreakdown }) {
  const { t, i18n } = useTranslation();
  const money = useMoney();
  const [open, setOpen] = useState(false);
  const whole = Math.abs(breakdown.balance_cents);
  const Chevron = open ? ChevronDown : ChevronRight;
  return (
    <div className="flex flex-col gap-1 text-caption text-ink-dim">
      <button
        type="button"
        aria-expanded={open}
        onClick={() => setOpen(!open)}
        aria-label={t(open ? "projects.collapseAccountBreakdown" : "projects.expandAccountBreakdown", { account: account.name })}
        className="-mx-1 inline-flex items-center gap-1 self-start rounded px-1 hover:bg-hover"
      >
        <Chevron aria-hidden className="size-3.5" />
        <Money cents={breakdown.earmarked_cents} currency={account.currency} />
        <span>{t("projects.accountEarmarkSetAsideSuffix")}</span>
      </button>
      {open && (
        <ul className="flex flex-col gap-0.5 pl-5">
          <li className="flex gap-2">
            <span>{t("projects.accountEarmarkUnallocatedLabel")}</span>
            <Money cents={breakdown.unallocated_cents} currency={account.currency} />
          </li>
          {breakdown.segments.map((segment) => {
            const share = whole === 0 ? 0 : segment.earmarked_cents / whole;
            return (
              <li key={segment.project_id} className="flex items-center gap-2">
                <span aria-hidden>↳</span>
                <span className="text-ink">{segment.project_name}</span>
                <Money cents={segment.earmarked_cents} currency={account.currency} />
                <InfoTip label={t("projects.accountEarmarkShareTooltipLabel", { project: segment.project_name, amount: money.text(segment.earmarked_cents, { currency: account.currency }) })}>
                  {t("projects.accountEarmarkShareTooltip", { share: formatShare(share, i18n.language), account: account.name })}
                </InfoTip>
              </li>
            );
          })}
        </ul>
      )}
    </div>
  );
}

interface AccountRowProps {
  account: Account;
  onEdit: (account: Account) => void;
  onDelete: (account: Account) => void;
}

export function AccountRow({ account, onEdit, onDelete }: AccountRowProps) {
  const { t } = useTranslation();
  const earmarks = useQuery(accountQueries.earmarks(account.id));
  const setBalance = useUpdateAccountBalance({
    onSuccess: () => toast.success(t("toast.saveSuccess")),
    onError: () => toast.error(t("toast.saveFailed")),
  });
  const typeLabel = t(labelKeyOf(ACCOUNT_TYPES, account.account_type) ?? account.account_type);
  const balance = shownBalance(account);

  return (
    <tr className="border-t border-line align-top">
      <th scope="row" className="py-3 pr-4 text-left font-normal">
        <div className="flex flex-col gap-0.5">
          <span className="text-body text-ink">{account.name}</span>
          <span className="text-caption text-ink-dim">{[account.institution, typeLabel, account.currency].join(" · ")}</span>
          {earmarks.data && earmarks.data.earmarked_cents > 0 && <EarmarkDetail account={account} breakdown={earmarks.data} />}
        </div>
      </th>
      <td className="py-3 pr-4">
        <UpdatedAge updatedAt={account.updated_at} textKey="accounts.updatedAge" staleBadge />
      </td>
      <td className="py-3 pr-2 text-right">
        <InlineAmountEdit
          cents={balance}
          allowZero
          label={t("accounts.clickToEditBalance", { name: account.name })}
          disabled={setBalance.isPending}
          onSave={(typed) => setBalance.mutate({ id: account.id, balance_cents: balanceToStore(account, typed) })}
          display={<Money cents={balance} currency={account.currency} className="text-body text-ink" />}
        />
      </td>
      <td className="w-10 py-2 text-right">
        <RowMenu
          label={t("accounts.rowActions", { name: account.name })}
          items={[
            { label: t("accounts.editAccount_action"), onSelect: () => onEdit(account) },
            { label: t("accounts.deleteAccount_action"), onSelect: () => onDelete(account), destructive: true },
          ]}
        />
      </td>
    </tr>
  );
}
