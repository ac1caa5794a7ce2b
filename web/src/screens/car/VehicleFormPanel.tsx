// The vehicle panel: add a vehicle (year, make and model from the catalog or
// typed freely, odometer, recommended or own schedule) or edit one's year,
// make and model. The catalog is offered while the core says it is
// available; a make typed that the list lacks switches to free text, and
// "Use catalog" switches back.
import { useQuery } from "@tanstack/react-query";
import { useId, useState, type FormEvent } from "react";
import { useTranslation } from "react-i18next";
import { toast } from "sonner";
import { CONTROL_CLASS, FormField, PRIMARY_BUTTON, SECONDARY_BUTTON } from "../../components/FormField";
import { SlideOverPanel } from "../../components/SlideOverPanel";
import type { CommandError } from "../../errors";
import { useCreateVehicle, useUpdateVehicle, vehicleQueries } from "../../queries/vehicles";
import type { Vehicle } from "../../records";
import { MAX_YEAR, MIN_YEAR, readWholeNumber, readYear } from "./carForms";

export interface VehicleFormPanelProps {
  open: boolean;
  onClose: () => void;
  /** The vehicle to edit; absent to add one. */
  vehicle?: Vehicle;
  onCreated?: (vehicle: Vehicle) => void;
}

type Problems = Partial<Record<"year" | "odometer_km" | "make" | "model", string>>;

const sameName = (a: string, b: string) => a.trim().toLocaleLowerCase() === b.trim().toLocaleLowerCase();
const textOrNull = (text: string) => (text.trim() === "" ? null : text.trim());

export function VehicleFormPanel({ open, onClose, vehicle, onCreated }: VehicleFormPanelProps) {
  const { t } = useTranslation();
  return (
    <SlideOverPanel
      open={open}
      onOpenChange={(next) => !next && onClose()}
      title={vehicle ? t("maintenance.editVehicle") : t("maintenance.addVehicle")}
      description={vehicle ? t("maintenance.editVehicleDescription") : t("maintenance.addVehicleDescription")}
    >
      {open && <VehicleForm vehicle={vehicle} onClose={onClose} onCreated={onCreated} />}
    </SlideOverPanel>
  );
}

function VehicleForm({ vehicle, onClose, onCreated }: Omit<VehicleFormPanelProps, "open">) {
  const { t } = useTranslation();
  const ids = useId();
  const [year, setYear] = useState(vehicle?.year == null ? "" : String(vehicle.year));
  const [make, setMake] = useState(vehicle?.make ?? "");
  const [model, setModel] = useState(vehicle?.model ?? "");
  const [odometer, setOdometer] = useState("");
  const [useTemplate, setUseTemplate] = useState(true);
  const [freeText, setFreeText] = useState(false);
  const [problems, setProblems] = useState<Problems>({});

  const status = useQuery(vehicleQueries.catalogStatus());
  const makes = useQuery({ ...vehicleQueries.makes(), enabled: status.data?.available === true });
  const catalogOn = status.data?.available === true && !freeText;
  const validYear = readYear(year);
  const catalogMake = makes.data?.find((entry) => sameName(entry.name, make));
  const models = useQuery({
    ...vehicleQueries.models(catalogMake?.name ?? "", validYear ?? 0),
    enabled: catalogOn && catalogMake !== undefined && validYear !== null,
  });

  const onFailure = (error: CommandError) => {
    if (error.field === "year" || error.field === "odometer_km" || error.field === "make" || error.field === "model") {
      setProblems({ [error.field]: error.message });
    } else toast.error(t("toast.saveFailed"));
  };
  const create = useCreateVehicle({
    onSuccess: (created) => {
      toast.success(t("maintenance.toast.vehicleCreated"));
      onCreated?.(created);
      onClose();
    },
    onError: onFailure,
  });
  const update = useUpdateVehicle({
    onSuccess: () => {
      toast.success(t("maintenance.toast.vehicleUpdated"));
      onClose();
    },
    onError: onFailure,
  });
  const busy = create.isPending || update.isPending;

  const changeMake = (next: string) => {
    setMake(next);
    // A make the list lacks is the user's own: the catalog gives way to free text.
    if (catalogOn && next.trim() !== "" && makes.data && !makes.data.some((entry) => sameName(entry.name, next))) {
      const startsAMake = makes.data.some((entry) => entry.name.toLocaleLowerCase().startsWith(next.trim().toLocaleLowerCase()));
      if (!startsAMake) setFreeText(true);
    }
  };

  const submit = (event: FormEvent) => {
    event.preventDefault();
    const found: Problems = {};
    const yearValue = year.trim() === "" ? null : readYear(year);
    if (year.trim() !== "" && yearValue === null) found.year = t("maintenance.validation.yearRange", { min: MIN_YEAR, max: MAX_YEAR });
    const odometerReading = readWholeNumber(odometer);
    if (!vehicle && !odometerReading.ok) {
      found.odometer_km =
        odometerReading.problem === "blank" ? t("maintenance.validation.odometerRequired") : t("maintenance.validation.odometerInvalid");
    }
    setProblems(found);
    if (Object.keys(found).length > 0) return;
    const names = { make: textOrNull(catalogMake?.name ?? make), model: textOrNull(model), year: yearValue };
    if (vehicle) update.mutate({ id: vehicle.id, ...names });
    else if (odometerReading.ok) {
      create.mutate({ odometer_km: odometerReading.value, ...names, use_default_template: useTemplate, custom_tasks: null });
    }
  };

  const modelHint = !catalogOn
    ? undefined
    : validYear === null
      ? t("maintenance.catalog.selectYearFirst")
      : catalogMake === undefined
        ? t("maintenance.catalog.selectMakeFirst")
        : models.isPending
          ? t("maintenance.catalog.loadingModels")
          : models.data?.length === 0
            ? t("maintenance.catalog.noModels")
            : undefined;

  return (
    <form onSubmit={submit} noValidate className="flex flex-col gap-4">
      {status.data?.available === true && status.data.stale && catalogOn && (
        <p className="text-caption text-ink-dim">{t("maintenance.catalog.staleHint")}</p>
      )}
      {status.data?.available === false && <p className="text-caption text-ink-dim">{t("maintenance.catalog.unavailableHint")}</p>}
      <FormField label={t("maintenance.fields.year")} error={problems.year}>
        {(control) => (
          <input {...control} inputMode="numeric" value={year} onChange={(event) => setYear(event.target.value)} className={CONTROL_CLASS} />
        )}
      </FormField>
      <FormField label={t("maintenance.fields.make")} error={problems.make}>
        {(control) => (
          <input
            {...control}
            list={catalogOn ? `${ids}-makes` : undefined}
            value={make}
            onChange={(event) => changeMake(event.target.value)}
            placeholder={catalogOn ? t("maintenance.catalog.searchMake") : undefined}
            className={CONTROL_CLASS}
          />
        )}
      </FormField>
      {catalogOn && (
        <datalist id={`${ids}-makes`}>
          {makes.data?.map((entry) => <option key={entry.name} value={entry.name} />)}
        </datalist>
      )}
      <FormField label={t("maintenance.fields.model")} error={problems.model} hint={modelHint}>
        {(control) => (
          <input
            {...control}
            list={catalogOn ? `${ids}-models` : undefined}
            value={model}
            onChange={(event) => setModel(event.target.value)}
            placeholder={catalogOn ? t("maintenance.catalog.searchModel") : undefined}
            className={CONTROL_CLASS}
          />
        )}
      </FormField>
      {catalogOn && (
        <datalist id={`${ids}-models`}>
          {models.data?.map((entry) => <option key={entry.name} value={entry.name} />)}
        </datalist>
      )}
      {status.data?.available === true && (
        <button type="button" onClick={() => setFreeText(!freeText)} className="self-start text-caption text-brand-ink underline">
          {freeText ? t("maintenance.catalog.useCatalog") : t("maintenance.catalog.enterManually")}
        </button>
      )}
      {!vehicle && (
        <>
          <FormField label={t("maintenance.fields.odometer")} error={problems.odometer_km}>
            {(control) => (
              <input
                {...control}
                inputMode="numeric"
                value={odometer}
                onChange={(event) => setOdometer(event.target.value)}
                className={CONTROL_CLASS}
              />
            )}
          </FormField>
          <fieldset className="space-y-2">
            <legend className="text-label text-ink">{t("maintenance.template.label")}</legend>
            {[true, false].map((recommended) => (
              <label key={String(recommended)} className="flex items-start gap-2 text-body">
                <input type="radio" name={`${ids}-template`} checked={useTemplate === recommended} onChange={() => setUseTemplate(recommended)} />
                <span>
                  <span className="block">
                    {recommended ? t("maintenance.template.defaultOption") : t("maintenance.template.customOption")}
                  </span>
                  <span className="block text-caption text-ink-dim">
                    {recommended ? t("maintenance.template.defaultDescription") : t("maintenance.template.customDescription")}
                  </span>
                </span>
              </label>
            ))}
          </fieldset>
        </>
      )}
      <div className="flex justify-end gap-2">
        <button type="button" onClick={onClose} className={SECONDARY_BUTTON}>
          {t("common.cancel")}
        </button>
        <button type="submit" disabled={busy} className={PRIMARY_BUTTON}>
          {t("common.save")}
        </button>
      </div>
    </form>
  );
}
