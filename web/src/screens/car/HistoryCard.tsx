// The vehicle's service history: a virtualised table (date, service,
// odometer, notes) with edit and delete on each row, and "Log custom service".
import { useQuery } from "@tanstack/react-query";
import { useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import { toast } from "sonner";
import { Card, QueryState } from "../../components/Card";
import { ConfirmDialog } from "../../components/ConfirmDialog";
import { DataTable, type Column } from "../../components/DataTable";
import { EmptyState } from "../../components/EmptyState";
import { SECONDARY_BUTTON } from "../../components/FormField";
import { formatIsoDate } from "../../dates";
import { useDeleteServiceLog, vehicleQueries } from "../../queries/vehicles";
import type { ServiceHistoryEntry, Vehicle } from "../../records";
import { taskName } from "./maintenanceText";
import { numberFormat } from "../../formatters";

interface HistoryCardProps {
  vehicle: Vehicle;
  onAddCustom: () => void;
  onEdit: (entry: ServiceHistoryEntry) => void;
}

/** The name of a logged service: its own, else its task's. */
export function serviceName(entry: ServiceHistoryEntry, t: Parameters<typeof taskName>[1]): string {
  return entry.custom_service_name ?? taskName({ task_type_key: entry.task_type_key ?? "" }, t);
}

export function HistoryCard({ vehicle, onAddCustom, onEdit }: HistoryCardProps) {
  const { t, i18n } = useTranslation();
  const history = useQuery(vehicleQueries.history(vehicle.id));
  const [deleting, setDeleting] = useState<ServiceHistoryEntry | null>(null);
  const remove = useDeleteServiceLog({
    onSuccess: () => {
      toast.success(t("maintenance.toast.serviceDeleted"));
      setDeleting(null);
    },
    onError: () => toast.error(t("maintenance.toast.serviceDeleteFailed")),
  });

  const columns = useMemo<Column<ServiceHistoryEntry>[]>(
    () => [
      {
        id: "date",
        header: t("maintenance.history.columns.date"),
        width: "8rem",
        cell: (row) => formatIsoDate(row.service_date, i18n.language),
        sort: { compare: (a, b) => a.service_date.localeCompare(b.service_date) || a.id - b.id, first: "desc" },
      },
      {
        id: "task",
        header: t("maintenance.history.columns.task"),
        width: "minmax(0,2fr)",
        cell: (row) => <span className="truncate">{serviceName(row, t)}</span>,
      },
      {
        id: "odometer",
        header: t("maintenance.history.columns.odometer"),
        width: "8rem",
        cell: (row) => `${numberFormat(i18n.language).format(row.odometer_km)} km`,
        sort: { compare: (a, b) => a.odometer_km - b.odometer_km, first: "desc" },
      },
      {
        id: "notes",
        header: t("maintenance.history.columns.notes"),
        width: "minmax(0,2fr)",
        cell: (row) => <span className="truncate text-ink-dim">{row.notes ?? ""}</span>,
      },
      {
        id: "actions",
        header: t("maintenance.history.columns.actions"),
        width: "10rem",
        cell: (row) => (
          <span className="flex gap-1">
            <button type="button" onClick={() => onEdit(row)} aria-label={t("maintenance.history.editEntryLabel", { name: serviceName(row, t) })} className="rounded px-1 text-caption text-brand-ink hover:underline">
              {t("maintenance.history.editEntry")}
            </button>
            <button type="button" onClick={() => setDeleting(row)} aria-label={t("maintenance.history.deleteEntryLabel", { name: serviceName(row, t) })} className="rounded px-1 text-caption text-over-ink hover:underline">
              {t("maintenance.history.deleteEntry")}
            </button>
          </span>
        ),
      },
    ],
    [t, i18n.language, onEdit],
  );

  return (
    <Card
      title={t("maintenance.history.title")}
      action={
        <button type="button" onClick={onAddCustom} className={SECONDARY_BUTTON}>
          {t("maintenance.customService.add")}
        </button>
      }
    >
      <QueryState
        query={history}
        isEmpty={(rows) => rows.length === 0}
        empty={<EmptyState title={t("maintenance.history.empty")} body={t("maintenance.history.emptyHelper")} />}
      >
        {(rows) => (
          <DataTable
            caption={t("maintenance.history.title")}
            rows={rows}
            rowKey={(row) => row.id}
            columns={columns}
            defaultSort={{ columnId: "date", direction: "desc" }}
            onOpen={onEdit}
            maxHeight={480}
          />
        )}
      </QueryState>
      <ConfirmDialog
        open={deleting !== null}
        onOpenChange={(open) => !open && setDeleting(null)}
        title={t("maintenance.history.deleteEntry")}
        description={
          deleting
            ? `${t("maintenance.history.deleteConfirm")} ${deleting.custom_service_name !== undefined ? t("maintenance.history.deleteCustomNote") : t("maintenance.history.deleteScheduleNote")}`
            : ""
        }
        confirmLabel={t("maintenance.history.deleteEntry")}
        busy={remove.isPending}
        onConfirm={() => deleting && remove.mutate(deleting.id)}
      />
    </Card>
  );
}
