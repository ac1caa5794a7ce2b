// The fixed choice lists of the forms: stored value → translation key of its label.

export const ACCOUNT_TYPES = [
  ["chequing", "accounts.typeChequing"],
  ["savings", "accounts.typeSavings"],
  ["credit_card", "accounts.typeCreditCard"],
  ["tfsa", "accounts.typeTFSA"],
  ["rrsp", "accounts.typeRRSP"],
  ["fhsa", "accounts.typeFHSA"],
  ["non_registered", "accounts.typeNonRegistered"],
  ["crypto", "accounts.typeCrypto"],
] as const;

export const ACCOUNT_CURRENCIES = [
  ["CAD", "accounts.currencyCAD"],
  ["USD", "accounts.currencyUSD"],
] as const;

export const ASSET_TYPES = [
  ["real_estate", "assets.typeRealEstate"],
  ["vehicle", "assets.typeVehicle"],
  ["business", "assets.typeBusiness"],
  ["other", "assets.typeOther"],
] as const;

export const INCOME_TYPES = [
  ["employment", "income.typeEmployment"],
  ["freelance", "income.typeFreelance"],
  ["investment", "income.typeInvestment"],
  ["other", "income.typeOther"],
] as const;

export const INCOME_BRACKETS = [
  ["under_50k", "profile.bracketUnder50k"],
  ["50k_99k", "profile.bracket50k99k"],
  ["100k_149k", "profile.bracket100k149k"],
  ["150k_249k", "profile.bracket150k249k"],
  ["250k_plus", "profile.bracket250kPlus"],
] as const;

export const BRACKET_CURRENCIES = [
  "CAD", "USD", "EUR", "GBP", "AUD", "CHF", "JPY", "CNY", "INR", "MXN",
  "BRL", "SEK", "NOK", "DKK", "NZD", "SGD", "HKD", "ZAR", "KRW", "PLN",
] as const;

/** The label key of a stored value, or null for a value the list doesn't know. */
export function labelKeyOf(list: ReadonlyArray<readonly [string, string]>, value: string): string | null {
  return list.find(([stored]) => stored === value)?.[1] ?? null;
}
